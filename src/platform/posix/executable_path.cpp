/*
 * Asks the system about the running process: its binary's path through /proc, with symbolic links
 * resolved or an exception, and its process id.
 */
#include "platform/platform.h"

#include <system_error>
#include <unistd.h>

namespace brimvale::platform {

std::filesystem::path executablePath()
{
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        throw std::system_error(ec, "cannot resolve the executable's path");
    return path;
}

std::int64_t currentProcessId()
{
    return static_cast<std::int64_t>(::getpid());
}

} // namespace brimvale::platform
