// The per-user secret key behind the POSIX data protection: 32 random bytes
// in a file only the user can read. Exposed for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace brimvale::platform::posix {

using Key = std::array<std::uint8_t, 32>;

// $XDG_DATA_HOME/BrimvaleLauncher/protect.key, or under ~/.local/share when
// XDG_DATA_HOME is unset, empty or relative (as the XDG rules say).
std::filesystem::path protectKeyPath();

// Initialises libsodium once per process. Throws std::runtime_error if it cannot.
void initSodium();

// The key, or nullopt when there is no key file yet. A key file or folder
// of this user that others may read or write is closed to them first.
// Throws std::runtime_error when the file is unusable: not a regular file of
// this user, in a folder of another user, or not exactly 32 bytes.
std::optional<Key> readKey();

// The key, created on first use. Safe against another process doing the same
// at the same moment: the loser adopts the winner's key.
Key readOrCreateKey();

} // namespace brimvale::platform::posix
