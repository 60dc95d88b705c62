// DPAPI with a caller-chosen entropy, open to tests; protectForCurrentUser
// uses the launcher's own entropy.
#pragma once

#include "platform/platform.h"

namespace brimvale::platform::win {

// Bytes of "BrimvaleLauncher.session.v1": data protected by another program
// of the same user does not unprotect as ours, nor ours as theirs.
std::span<const std::uint8_t> launcherEntropy();

// Current-user scope, never shows a prompt. Throws std::runtime_error.
Bytes protectWithEntropy(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> entropy);

// nullopt when the data is damaged, belongs to another user or was
// protected with another entropy.
std::optional<Bytes> unprotectWithEntropy(std::span<const std::uint8_t> sealed,
                                          std::span<const std::uint8_t> entropy);

} // namespace brimvale::platform::win
