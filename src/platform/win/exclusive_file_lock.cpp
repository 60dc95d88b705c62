// LockFileEx belongs to the handle, so the system lets go of it when the
// holder's handle closes, at its end at the latest. The handle is not
// inherited: a program the holder starts must not keep the lock.
#include "platform/exclusive_file_lock.h"
#include "platform/win/system_message.h"
#include "platform/win/wide_string.h"

#include <windows.h>

namespace brimvale::platform {
namespace fs = std::filesystem;
namespace {

// No delete sharing: the file cannot be removed while any process has it
// open, so a holder's removal on release fails harmlessly when another has
// just opened it to lock it next.
constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

[[noreturn]] void fail(DWORD error, const std::string& what, const fs::path& path)
{
    win::throwSystemError(error, what + " " + win::narrow(path.wstring()));
}

HANDLE handleOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// The locked byte lies far beyond what is written: a range lock here also
// keeps others from reading its bytes, and the holder's note must stay
// readable.
OVERLAPPED lockedByte()
{
    OVERLAPPED range{};
    range.OffsetHigh = 1;
    return range;
}

HANDLE openForLocking(const fs::path& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that came back read-only can still be locked, only not written.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        file = ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    return file;
}

} // namespace

ExclusiveFileLock::~ExclusiveFileLock()
{
    unlock();
}

bool ExclusiveFileLock::tryLock(const fs::path& path)
{
    if (isLocked())
        return true;
    const HANDLE file = openForLocking(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A lock file an earlier launcher holds open, shared with readers
        // only; the system closes it when that launcher ends.
        if (error == ERROR_SHARING_VIOLATION)
            return false;
        fail(error, "cannot open the lock file", path);
    }
    OVERLAPPED range = lockedByte();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            return false;
        fail(error, "cannot lock", path);
    }
    m_path = path;
    m_native = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ExclusiveFileLock::isLocked() const
{
    return m_native != -1;
}

void ExclusiveFileLock::unlock()
{
    if (!isLocked())
        return;
    OVERLAPPED range = lockedByte();
    ::UnlockFileEx(handleOf(m_native), 0, 1, 0, &range);
    ::CloseHandle(handleOf(m_native));
    // Fails while another process has the file open, which is then about to
    // lock it; otherwise the clean exit leaves no file behind.
    ::DeleteFileW(m_path.c_str());
    m_native = -1;
    m_path.clear();
}

void ExclusiveFileLock::write(std::string_view text)
{
    if (!isLocked())
        win::throwSystemError(ERROR_INVALID_HANDLE, "cannot write a lock file not held");
    const HANDLE file = handleOf(m_native);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        fail(::GetLastError(), "cannot write", m_path);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
            fail(::GetLastError(), "cannot write", m_path);
        if (written == 0)
            fail(ERROR_WRITE_FAULT, "cannot write", m_path);
        done += written;
    }
}

std::optional<std::string> ExclusiveFileLock::read(const fs::path& path)
{
    // Without delete sharing too: a holder that lets go meanwhile leaves the
    // file in place rather than half removed.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string text;
    char buffer[256];
    // A lock file holds a line; more is not a holder's.
    while (text.size() < 4096) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ::CloseHandle(file);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    ::CloseHandle(file);
    return text;
}

} // namespace brimvale::platform
