// Start-up timing marks for the start-up benchmark: with the variable
// BRIMVALE_STARTUP_TRACE set, the launcher prints "startup-trace: first-frame"
// when its window is first painted and "startup-trace: screen <title>" when
// a titled screen is first painted. Without it nothing is installed.
#pragma once

class QApplication;

namespace brimvale::app {

void installStartupTrace(QApplication& application);

} // namespace brimvale::app
