#include "platform/platform.h"

namespace brimvale::platform {

// X11 and Wayland leave raising to the window itself and its window manager.
void allowForegroundActivation(std::int64_t) {}

} // namespace brimvale::platform
