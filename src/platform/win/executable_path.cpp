#include "platform/platform.h"
#include "platform/win/system_message.h"

#include <windows.h>

#include <string>

namespace brimvale::platform {
namespace {

[[noreturn]] void fail(const char* what)
{
    win::throwSystemError(::GetLastError(), what);
}

std::wstring moduleFileName()
{
    // The path may be longer than MAX_PATH; a full buffer means "grow and retry".
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            fail("cannot get the executable's path");
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The final path resolves links and junctions; it comes back with a "\\?\"
// prefix, which the rest of the launcher (and cmd) must not see.
std::wstring finalPath(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("cannot open the executable");
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buffer.size()) { // too small: n is the size needed
        buffer.resize(n);
        n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (n == 0 || n >= buffer.size()) {
        ::SetLastError(error);
        fail("cannot resolve the executable's path");
    }
    buffer.resize(n);

    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + buffer.substr(8);
    if (buffer.rfind(L"\\\\?\\", 0) == 0)
        return buffer.substr(4);
    return buffer;
}

} // namespace

std::filesystem::path executablePath()
{
    return finalPath(moduleFileName());
}

std::int64_t currentProcessId()
{
    return static_cast<std::int64_t>(::GetCurrentProcessId());
}

} // namespace brimvale::platform
