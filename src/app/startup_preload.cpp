/*
 * Starts loading the font families on a thread at construction and joins it at destruction.
 */
#include "app/startup_preload.h"

#include <QFontDatabase>
#include <QStringList>

namespace brimvale::app {

StartupPreload::StartupPreload() : m_thread([] { QFontDatabase::families(); }) {}

StartupPreload::~StartupPreload()
{
    m_thread.join();
}

} // namespace brimvale::app
