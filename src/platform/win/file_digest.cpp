// The package's hash and stamp on Windows: the system's cryptography API
// (CNG) for SHA-256, and the file's identity and times from its handle.
#include "platform/platform.h"
#include "platform/win/system_message.h"

// windows.h first: the headers below need its types.
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brimvale::platform {
namespace {

// CNG answers NTSTATUS codes; the system's texts are kept for Win32 codes,
// so the status goes over to its Win32 counterpart where there is one.
[[noreturn]] void fail(NTSTATUS status, const char* what)
{
    const ULONG error = ::RtlNtStatusToDosError(status);
    throw std::runtime_error(std::string(what) + ": " +
                             win::systemMessage(error == ERROR_MR_MID_NOT_FOUND ? ULONG(status) : error));
}

} // namespace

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
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (BCRYPT_SUCCESS(status))
        status = ::BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status))
        fail(status, "SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(std::span<const std::uint8_t> bytes)
{
    // ULONG lengths: a span larger than 4 GiB goes in slices.
    constexpr std::size_t slice = 1u << 30;
    for (std::size_t done = 0; done < bytes.size(); done += slice) {
        const std::size_t length = std::min(slice, bytes.size() - done);
        const NTSTATUS status =
            ::BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes.data() + done), ULONG(length), 0);
        if (!BCRYPT_SUCCESS(status))
            fail(status, "SHA-256 failed");
    }
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    const NTSTATUS status = ::BCryptFinishHash(m_state->hash, digest.data(), ULONG(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status))
        fail(status, "SHA-256 failed");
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
