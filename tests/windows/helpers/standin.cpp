// Stand-in for the launcher in the swap script run. It announces itself with
// "standin-<tag>.started" (holding its process id) beside its executable,
// confirms its start when a swap asks for that (as the launcher does once its
// window is up) and keeps running, as a launcher would, until "standin.quit"
// appears there or a minute has passed. The "broken" build ends at once with
// an error, and the "hanging" one never gets anywhere, as releases that
// cannot start do.
#include <windows.h>

#include <string>

int main()
{
#ifdef STANDIN_EXITS_AT_ONCE
    return 3;
#endif
#ifdef STANDIN_HANGS
    ::Sleep(INFINITE);
#endif
    std::wstring folder(32768, L'\0');
    folder.resize(::GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size())));
    folder.resize(folder.rfind(L'\\'));

    const std::wstring marker = folder + L"\\standin-" + STANDIN_TAG + L".started";
    const std::wstring temporary = marker + L".tmp";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const std::string pid = std::to_string(::GetCurrentProcessId());
        DWORD written = 0;
        ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
        ::CloseHandle(file);
        ::MoveFileExW(temporary.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    if (::GetEnvironmentVariableW(L"BRIMVALE_SWAP_CONFIRM", nullptr, 0) > 0) {
        const std::wstring confirmed = folder + L"\\update\\launcher_update_confirmed";
        HANDLE confirm = ::CreateFileW(confirmed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (confirm != INVALID_HANDLE_VALUE)
            ::CloseHandle(confirm);
    }

    const std::wstring quit = folder + L"\\standin.quit";
    for (int i = 0; i < 600; ++i) {
        if (::GetFileAttributesW(quit.c_str()) != INVALID_FILE_ATTRIBUTES)
            return 0;
        ::Sleep(100);
    }
    return 0;
}
