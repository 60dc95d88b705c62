// Per-user data protection on POSIX: a libsodium secret box under a random
// key that only this user can read (see key_file.h).
//
// Sealed layout: "BVS1" | 24-byte nonce | MAC + cipher text.
#include "platform/platform.h"
#include "platform/posix/key_file.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace brimvale::platform {
namespace {

// Tells our sealed data apart from other bytes and leaves room for a
// different scheme later.
constexpr std::array<std::uint8_t, 4> kMarker{'B', 'V', 'S', '1'};
constexpr std::size_t kHeader = kMarker.size() + crypto_secretbox_NONCEBYTES;

// Wipes the key when it leaves scope, whatever path that takes.
struct KeyGuard {
    posix::Key key;
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

} // namespace

Bytes protectForCurrentUser(std::span<const std::uint8_t> plain)
{
    KeyGuard guard{posix::readOrCreateKey()};
    Bytes sealed(kHeader + crypto_secretbox_MACBYTES + plain.size());
    std::copy(kMarker.begin(), kMarker.end(), sealed.begin());
    std::uint8_t* nonce = sealed.data() + kMarker.size();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(sealed.data() + kHeader, plain.data(), plain.size(), nonce, guard.key.data()) !=
        0)
        throw std::runtime_error("cannot seal the data");
    return sealed;
}

std::optional<Bytes> unprotectForCurrentUser(std::span<const std::uint8_t> sealed)
{
    if (sealed.size() < kHeader + crypto_secretbox_MACBYTES ||
        !std::equal(kMarker.begin(), kMarker.end(), sealed.begin()))
        return std::nullopt;
    try {
        posix::initSodium();
        auto key = posix::readKey();
        if (!key)
            return std::nullopt;
        KeyGuard guard{*key};
        sodium_memzero(key->data(), key->size());
        const std::uint8_t* nonce = sealed.data() + kMarker.size();
        const auto cipher = sealed.subspan(kHeader);
        Bytes plain(cipher.size() - crypto_secretbox_MACBYTES);
        if (crypto_secretbox_open_easy(plain.data(), cipher.data(), cipher.size(), nonce, guard.key.data()) !=
            0)
            return std::nullopt;
        return plain;
    } catch (const std::exception&) {
        // An unusable key reads like data of another user: not ours to open.
        return std::nullopt;
    }
}

} // namespace brimvale::platform
