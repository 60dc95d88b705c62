/*
 * Lets the process with the given id bring itself to the foreground.
 */
#include "platform/platform.h"

#include <windows.h>

namespace brimvale::platform {

void allowForegroundActivation(std::int64_t processId)
{
    ::AllowSetForegroundWindow(static_cast<DWORD>(processId));
}

} // namespace brimvale::platform
