#include "app/startup_preload.h"

#include "net/tls.h"

#include <QFontDatabase>

namespace brimvale::app {

StartupPreload::StartupPreload()
    : m_thread([] {
          QFontDatabase::families();
          net::sslConfiguration();
      })
{
}

StartupPreload::~StartupPreload()
{
    m_thread.join();
}

} // namespace brimvale::app
