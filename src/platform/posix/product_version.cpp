#include "platform/platform.h"

namespace brimvale::platform {

// POSIX executables carry no version resource: the build's version text
// stands in for it.
std::string productVersion()
{
    return BRIMVALE_VERSION;
}

} // namespace brimvale::platform
