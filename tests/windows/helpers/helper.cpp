// Child program for the process tests.
//   helper args <file> [arguments...]  writes the arguments it received, one
//                                      per line (UTF-8), to <file>
//   helper spawn <program> [args...]   starts <program> detached and ends
//   helper later <ms> <file>           waits <ms>, then writes "done" to <file>
//   helper hold <file> <ms> <marker>   opens <file> shared with nobody, writes
//                                      <marker>, keeps it open <ms>, ends
//   helper lock <file> <ms> <marker> [program args...]
//                                      takes the lock on <file> (ends with
//                                      code 1 when it is held elsewhere),
//                                      writes its process id into it, starts
//                                      <program> letting it inherit every
//                                      inheritable handle, writes <marker>,
//                                      waits <ms>, ends without releasing
// Files appear whole (written aside, then renamed), so a test that polls for
// them never reads half of one.
#include "platform/exclusive_file_lock.h"
#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "platform/win/wide_string.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

void writeWhole(const std::wstring& path, const std::string& text)
{
    const std::wstring temporary = path + L".tmp";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ::ExitProcess(3);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int holdLock(int argc, wchar_t** argv)
{
    brimvale::platform::ExclusiveFileLock lock;
    if (!lock.tryLock(argv[2]))
        return 1;
    lock.write(std::to_string(::GetCurrentProcessId()) + "\n");
    if (argc > 5) {
        std::vector<std::wstring> args(argv + 6, argv + argc);
        std::wstring commandLine = brimvale::platform::win::buildCommandLine(argv[5], args);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &info))
            return 3;
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    writeWhole(argv[4], "holding");
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    // Ends without the lock's destructor: only the system lets go of it.
    ::ExitProcess(0);
}

} // namespace

int main()
{
    using brimvale::platform::win::narrow;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args") {
        std::string text;
        for (int i = 3; i < argc; ++i)
            text += narrow(argv[i]) + "\n";
        writeWhole(argv[2], text);
        return 0;
    }
    if (mode == L"spawn") {
        std::vector<std::string> args;
        for (int i = 3; i < argc; ++i)
            args.push_back(narrow(argv[i]));
        brimvale::platform::startDetached(argv[2], args);
        return 0;
    }
    if (mode == L"later" && argc >= 4) {
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        writeWhole(argv[3], "done");
        return 0;
    }
    if (mode == L"hold" && argc >= 5) {
        HANDLE held =
            ::CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 3;
        writeWhole(argv[4], "holding");
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
        ::CloseHandle(held);
        return 0;
    }
    if (mode == L"lock" && argc >= 5)
        return holdLock(argc, argv);
    return 2;
}
