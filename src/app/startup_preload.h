// The font database, made on a thread of its own while the UI thread takes
// the guard and builds the window: the first text measured needs it, and
// fontconfig parses its whole configuration (some fifty files) to make it.
// The database is the toolkit's process-wide state behind its own lock: the
// UI thread waits for it if it is still in progress and never makes it twice.
//
// The TLS library, which the update check's request needs right after the
// first frame, is left to that request: loaded here it only competed with
// the first frame for the processor.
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
