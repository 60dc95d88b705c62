/*
 * Seals and opens byte sequences with the Windows data protection API, bound to the current user
 * and an entropy value. Both directions pass their inputs as blobs that only point at the caller's
 * bytes, let the system allocate the result, and copy it out before that buffer is freed. The
 * platform-level pair at the end supplies the same fixed entropy both ways, because data sealed
 * with one entropy opens only with the same one.
 */
#include "platform/win/data_protection.h"
#include "platform/win/system_message.h"

// windows.h first: the headers below need its types.
#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brimvale::platform::win {
namespace {

// The blob owns nothing: the bytes behind the span must outlive the API call that uses it.
DATA_BLOB blobOf(std::span<const std::uint8_t> bytes)
{
    // The API takes non-const pointers but only reads the input blobs.
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// The output blob is allocated by the system and must go back with LocalFree.
struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob()
    {
        if (blob.pbData)
            ::LocalFree(blob.pbData);
    }
    // A copy, so the result stays valid after the destructor has freed the system's buffer.
    Bytes bytes() const { return Bytes(blob.pbData, blob.pbData + blob.cbData); }
};

} // namespace

std::span<const std::uint8_t> launcherEntropy()
{
    static constexpr std::string_view text = "BrimvaleLauncher.session.v1";
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes protectWithEntropy(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> entropy)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB extra = blobOf(entropy);
    LocalBlob out;
    if (!::CryptProtectData(&in, L"Brimvale Launcher", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob))
        win::throwSystemError(::GetLastError(), "cannot protect the data for the current user");
    return out.bytes();
}

std::optional<Bytes> unprotectWithEntropy(std::span<const std::uint8_t> sealed,
                                          std::span<const std::uint8_t> entropy)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB extra = blobOf(entropy);
    LocalBlob out;
    // Every failure becomes nullopt and the system's error code is dropped, whereas protecting
    // throws.
    if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return out.bytes();
}

} // namespace brimvale::platform::win

namespace brimvale::platform {

Bytes protectForCurrentUser(std::span<const std::uint8_t> plain)
{
    return win::protectWithEntropy(plain, win::launcherEntropy());
}

std::optional<Bytes> unprotectForCurrentUser(std::span<const std::uint8_t> sealed)
{
    return win::unprotectWithEntropy(sealed, win::launcherEntropy());
}

} // namespace brimvale::platform
