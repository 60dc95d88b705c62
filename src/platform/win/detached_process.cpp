#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/system_message.h"
#include "platform/win/wide_string.h"

#include <windows.h>

#include <cwctype>

namespace brimvale::platform {
namespace {

// The error is taken before the text is made: making it may call the system.
[[noreturn]] void fail(const char* what, const std::wstring& subject)
{
    const DWORD error = ::GetLastError();
    win::throwSystemError(error, what + (" " + win::narrow(subject)));
}

// The caller's environment block with `extra` set, for CreateProcessW.
std::wstring environmentBlock(const Environment& extra)
{
    std::vector<std::pair<std::wstring, std::wstring>> added;
    for (const auto& [name, value] : extra)
        added.emplace_back(win::widen(name), win::widen(value));
    // Variable names compare without regard to case.
    const auto sameName = [](std::wstring_view entry, const std::wstring& name) {
        if (entry.size() <= name.size() || entry[name.size()] != L'=')
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::towupper(entry[i]) != std::towupper(name[i]))
                return false;
        return true;
    };
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry && *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        bool replaced = false;
        for (const auto& variable : added)
            replaced = replaced || sameName(text, variable.first);
        if (!replaced)
            block.append(text).push_back(L'\0');
    }
    if (own)
        ::FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : added)
        block.append(name + L"=" + value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// No handles inherited. CREATE_NO_WINDOW rather than DETACHED_PROCESS: the
// child still gets a console, only hidden, and the swap script's "timeout"
// refuses to run without console input. A new process group keeps our
// console's Ctrl+C away from it. The current folder is ours.
PROCESS_INFORMATION create(std::wstring commandLine, wchar_t* environment, const std::wstring& what)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    // No application name: the system then searches for the program the usual
    // way, so a bare "cmd.exe" is found. CreateProcessW may write to the line.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, environment, nullptr,
                          &startup, &process))
        fail("cannot start", what);
    ::CloseHandle(process.hThread);
    return process;
}

} // namespace

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    std::vector<std::wstring> wideArgs;
    wideArgs.reserve(args.size());
    for (const auto& arg : args)
        wideArgs.push_back(win::widen(arg));
    const PROCESS_INFORMATION process =
        create(win::buildCommandLine(program.wstring(), wideArgs), nullptr, program.wstring());
    // Not waited for: the handle is only the creation's receipt.
    ::CloseHandle(process.hProcess);
}

void startCommandScript(const std::filesystem::path& script, const Environment& extra)
{
    // The lock: an open handle that lets others read and delete the file (cmd
    // reads it line by line, and its last line deletes it) but not write it.
    HANDLE lock = ::CreateFileW(script.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE)
        fail("cannot lock", script.wstring());
    std::wstring environment = environmentBlock(extra);
    PROCESS_INFORMATION process{};
    try {
        process = create(win::buildCmdScriptCommandLine(L"cmd.exe", script.wstring()), environment.data(),
                         L"cmd.exe");
    } catch (...) {
        ::CloseHandle(lock);
        throw;
    }
    // A copy in cmd itself, not inheritable: it lives exactly as long as the
    // interpreter, and the programs the script starts never see it.
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), lock, process.hProcess, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    ::CloseHandle(lock);
    ::CloseHandle(process.hProcess);
}

bool commandScriptRunning(const std::filesystem::path& script)
{
    HANDLE probe = ::CreateFileW(script.wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(probe);
    return false;
}

bool executableReplaced()
{
    return false;
}

} // namespace brimvale::platform
