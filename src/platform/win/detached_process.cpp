#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/wide_string.h"

#include <windows.h>

#include <system_error>

namespace brimvale::platform {

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    std::vector<std::wstring> wideArgs;
    wideArgs.reserve(args.size());
    for (const auto& arg : args)
        wideArgs.push_back(win::widen(arg));
    // No application name: the system then searches for the program the usual
    // way, so a bare "cmd.exe" is found. CreateProcessW may write to the line.
    std::wstring commandLine = win::buildCommandLine(program.wstring(), wideArgs);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles inherited. CREATE_NO_WINDOW rather than DETACHED_PROCESS: the
    // child still gets a console, only hidden, and the swap script's "timeout"
    // refuses to run without console input. A new process group keeps our
    // console's Ctrl+C away from it. Environment and current folder are ours.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                          &startup, &process))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot start " + win::narrow(program.wstring()));
    // Not waited for: the handles are only the creation's receipt.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace brimvale::platform
