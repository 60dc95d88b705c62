// The package's hash and stamp on Windows: the system's cryptography API
// (CNG) for SHA-256, and the file's identity and times from its handle.
#include "platform/platform.h"

// windows.h first: the headers below need its types.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

namespace brimvale::platform {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State()
    {
        if (hash)
            ::BCryptDestroyHash(hash);
        if (algorithm)
            ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(std::span<const std::uint8_t> bytes)
{
    // ULONG lengths: a span larger than 4 GiB goes in slices.
    constexpr std::size_t slice = 1u << 30;
    for (std::size_t done = 0; done < bytes.size(); done += slice) {
        const std::size_t length = std::min(slice, bytes.size() - done);
        if (!BCRYPT_SUCCESS(
                ::BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes.data() + done), ULONG(length), 0)))
            throw std::runtime_error("SHA-256 failed");
    }
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(m_state->hash, digest.data(), ULONG(digest.size()), 0)))
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    const bool known = ::GetFileInformationByHandle(file, &identity) &&
                       ::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times);
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    return FileStamp{identity.dwVolumeSerialNumber,
                     (std::uint64_t(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow,
                     (std::uint64_t(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow,
                     times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
}

} // namespace brimvale::platform
