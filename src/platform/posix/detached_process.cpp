#include "platform/platform.h"

#include <system_error>

namespace brimvale::platform {

void startDetached(const std::filesystem::path&, const std::vector<std::string>&)
{
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "detached start is not available yet");
}

}  // namespace brimvale::platform
