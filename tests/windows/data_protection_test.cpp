// DPAPI through the platform layer: round trip, damaged data, other entropy.
#include "platform/win/data_protection.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform = brimvale::platform;
using brimvale::wintest::underWine;
using platform::Bytes;

namespace {

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Goes through the same call that the launcher uses, so its result opens only with
// win::launcherEntropy(), which OtherEntropyRefused relies on.
Bytes sealedToken()
{
    return platform::protectForCurrentUser(bytesOf("eyJhbGciOi.session.token"));
}

} // namespace

TEST(DataProtection, RoundTrip)
{
    // Holds each byte value once, zero included, so a step that treated the data as text and
    // stopped at a zero byte would show. The counter is an int because a std::uint8_t would wrap
    // from 255 to 0 and never end the loop.
    Bytes every;
    for (int i = 0; i < 256; ++i)
        every.push_back(static_cast<std::uint8_t>(i));
    const Bytes cases[] = {{}, bytesOf("eyJhbGciOi.session.token"), every, Bytes(64 * 1024, 'x')};
    for (const Bytes& plain : cases) {
        // Wine's CryptProtectData refuses empty data (ERROR_INVALID_DATA);
        // Windows protects it. A session token is never empty.
        if (plain.empty() && underWine())
            continue;
        SCOPED_TRACE("plain size " + std::to_string(plain.size()));
        const Bytes sealed = platform::protectForCurrentUser(plain);
        EXPECT_NE(sealed, plain);
        const auto back = platform::unprotectForCurrentUser(sealed);
        // Must stop the test here: the next line dereferences the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
}

TEST(DataProtection, DamagedDataRefused)
{
    const Bytes good = sealedToken();
    struct Damage {
        const char* name;
        void (*apply)(Bytes&);
    };
    // The second entry needs a sealed blob of at least 40 bytes, or its unsigned index would wrap
    // round.
    const Damage damages[] = {
        {"last byte flipped", [](Bytes& b) { b.back() ^= 0x01; }},
        {"cipher text flipped", [](Bytes& b) { b[b.size() - 40] ^= 0x80; }},
        {"last byte cut", [](Bytes& b) { b.pop_back(); }},
        {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"not protected at all", [](Bytes& b) { b = bytesOf("plain token text"); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A fresh copy for each case, so that one damage does not add to the next.
        Bytes sealed = good;
        d.apply(sealed);
        EXPECT_FALSE(platform::unprotectForCurrentUser(sealed).has_value());
    }
}

TEST(DataProtection, OtherEntropyRefused)
{
    namespace win = platform::win;
    const Bytes other = bytesOf("SomeOtherProgram.v1");
    const Bytes theirs = win::protectWithEntropy(bytesOf("secret"), other);
    EXPECT_FALSE(platform::unprotectForCurrentUser(theirs).has_value());
    EXPECT_FALSE(win::unprotectWithEntropy(theirs, {}).has_value());
    // Shows that the blob itself is intact, so the two refusals above come from the entropy alone.
    ASSERT_TRUE(win::unprotectWithEntropy(theirs, other).has_value());

    const Bytes ours = sealedToken();
    EXPECT_FALSE(win::unprotectWithEntropy(ours, other).has_value());
    EXPECT_FALSE(win::unprotectWithEntropy(ours, {}).has_value());
    EXPECT_TRUE(win::unprotectWithEntropy(ours, win::launcherEntropy()).has_value());
}
