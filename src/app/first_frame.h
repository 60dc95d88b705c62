// Work that may wait until the window's first frame is on the screen.
#pragma once

#include <functional>

class QWidget;

namespace brimvale::app {

// Runs `work` once, right after the first paint of `window` (or of anything
// in it) has been flushed, or after a moment should the window be shown but
// never painted (minimised). Nothing runs if the window is gone by then.
void afterFirstFrame(QWidget* window, std::function<void()> work);

} // namespace brimvale::app
