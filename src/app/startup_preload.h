// Start-up work that needs no window, done on a thread of its own while the
// UI thread takes the guard and builds the window: the font database, which
// the first text measured needs (fontconfig parses its whole configuration
// then), and the TLS library with the trusted certificates, which the update
// check's request needs right after the first frame. Both are the toolkit's
// process-wide state behind its own locks: the UI thread waits for what is
// still in progress and never does it twice.
#pragma once

#include <QtGlobal>

#include <thread>

namespace brimvale::app {

class StartupPreload final {
public:
    StartupPreload();
    // Waits for the thread: the toolkit must outlive its work.
    ~StartupPreload();
    Q_DISABLE_COPY_MOVE(StartupPreload)

private:
    std::thread m_thread;
};

} // namespace brimvale::app
