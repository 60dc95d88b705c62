#include "platform/platform.h"

namespace brimvale::platform {

// The C library's words come in the locale's encoding, which the launcher
// (like Qt 6 on these systems) takes to be UTF-8.
std::string errorText(const std::error_code& error)
{
    return error.message();
}

} // namespace brimvale::platform
