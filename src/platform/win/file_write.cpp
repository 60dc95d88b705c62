// Whole-file writes that either put the complete new content in place or
// leave the old file alone: every write checked, flushed to the device,
// then moved over the target in one step.
#include "platform/platform.h"
#include "platform/win/system_message.h"
#include "platform/win/wide_string.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

namespace brimvale::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(DWORD error, const fs::path& path)
{
    win::throwSystemError(error, "cannot write " + win::narrow(path.wstring()));
}

// A path whose attributes cannot be read, such as a file not yet created, passes; a real problem
// then surfaces in the write itself. Without this check the final move would replace the link with
// a plain file.
void refuseLink(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("cannot write " + win::narrow(path.wstring()) +
                                 ": it is a symbolic link, which is left alone");
}

// Removes the temporary file unless it was handed on.
class Temporary final {
public:
    explicit Temporary(const fs::path& target)
    {
        std::random_device random;
        // Only a name collision is worth another random name; any other error ends the loop at
        // once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The temporary sits beside its target so that the final move stays on one volume and
            // is a plain rename. For a target "a.json" and the random number 7 the name is
            // ".a.json.7.tmp".
            m_path = target.parent_path() /
                     (L"." + target.filename().wstring() + L"." + std::to_wstring(random()) + L".tmp");
            // CREATE_NEW never opens a file that already exists, and a share mode of 0 keeps
            // others from opening this one while it is being filled.
            m_file = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (m_file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            m_path.clear();
            fail(error, target);
        }
    }
    ~Temporary()
    {
        // Closed before the deletion: the handle shares nothing, so the file could not be deleted
        // while it is open.
        if (m_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_file);
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Every byte written, on the device and closed; throws otherwise.
    void fill(std::span<const std::uint8_t> content, const fs::path& target)
    {
        const std::uint8_t* data = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            // WriteFile takes a 32-bit length, so large content goes in pieces of at most 1 GiB:
            // 2.5 GiB is written as 1, 1 and 0.5.
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!::WriteFile(m_file, data, chunk, &written, nullptr))
                fail(::GetLastError(), target);
            // A success that wrote nothing would leave the loop running without progress.
            if (written == 0)
                fail(ERROR_WRITE_FAULT, target);
            data += written;
            left -= written;
        }
        // Flushed before the caller's move, so the target's name does not come to stand for
        // content still only in the cache.
        if (!::FlushFileBuffers(m_file))
            fail(::GetLastError(), target);
        const HANDLE file = m_file;
        // Forgotten before closing, so that the destructor does not close it again if CloseHandle
        // fails and this throws.
        m_file = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(file))
            fail(::GetLastError(), target);
    }

    const fs::path& path() const { return m_path; }
    // Call only after a successful move: an empty path tells the destructor that there is nothing
    // left to delete.
    void handedOn() { m_path.clear(); }

private:
    fs::path m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

} // namespace

void writeFileSafely(const fs::path& path, std::span<const std::uint8_t> content, FileAccess)
{
    refuseLink(path);
    Temporary temporary(path);
    temporary.fill(content, path);
    // The temporary must be closed by now, which fill() has done, since its handle allowed no
    // sharing.
    if (!::MoveFileExW(temporary.path().c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(::GetLastError(), path);
    temporary.handedOn();
}

bool createFileSafely(const fs::path& path, std::span<const std::uint8_t> content, FileAccess)
{
    Temporary temporary(path);
    temporary.fill(content, path);
    // Without MOVEFILE_REPLACE_EXISTING an existing target is never touched.
    if (!::MoveFileExW(temporary.path().c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // On either way out the temporary keeps its path, so its destructor deletes the file;
        // false means only that the target already existed.
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return false;
        fail(error, path);
    }
    temporary.handedOn();
    return true;
}

} // namespace brimvale::platform
