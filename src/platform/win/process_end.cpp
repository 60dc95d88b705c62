#include "platform/platform.h"

#include <windows.h>

#include <cstdio>

namespace brimvale::platform {

void endProcess(int code)
{
    std::fflush(nullptr);
    // Ends without the libraries' exit routines: under Wine a process whose
    // network threads the exit had already stopped could wait in them for
    // ever, left running without a window. Everything of ours is closed by now.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::ExitProcess(static_cast<UINT>(code));
}

} // namespace brimvale::platform
