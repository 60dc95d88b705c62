#include "platform/platform.h"

#include <stdexcept>

namespace brimvale::platform {

Bytes protectForCurrentUser(std::span<const std::uint8_t>)
{
    throw std::runtime_error("data protection is not available yet");
}

std::optional<Bytes> unprotectForCurrentUser(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace brimvale::platform
