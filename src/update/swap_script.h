// Texts of the script that replaces the launcher's files once it has ended.
// Plain C++ (no Qt) so the Windows tests can build it with mingw.
#pragma once

#include <string>

namespace brimvale::update {

// The launcher passes the script these variables (platform::startCommandScript):
// the executable file name, which the cmd script reads from here when the
// name is not plain ASCII, and (POSIX) the process id of the launcher to end.
inline constexpr const char* swapExeVariable = "BRIMVALE_SWAP_EXE";
inline constexpr const char* swapPidVariable = "BRIMVALE_LAUNCHER_PID";

// The fourth field that a swap which could not copy everything adds to the
// record line ("version|date|time|<reason>"); the success line keeps three.
inline constexpr const char* swapCopyFailed = "copy failed";
inline constexpr const char* swapLauncherCopyFailed = "launcher copy failed";

// Joins two Windows path pieces with one backslash; a left part that already
// ends in one (a drive root such as "C:\") gets no second.
std::string joinWindowsPath(const std::string& left, const std::string& right);

// The cmd script "swap_update.cmd", each line ended by "\n". All arguments
// are UTF-8; the folders are absolute Windows paths, the work folder inside
// the update folder beside the script. The text is plain ASCII whatever the
// values hold, so no code page can misread it.
std::string makeSwapScript(const std::string& exeFileName, const std::string& version,
                           const std::string& workFolder, const std::string& installFolder);

// The same steps for /bin/sh ("swap_update.sh", run as `/bin/sh <script>`).
// The launcher is ended by its process id, never by name.
std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder);

} // namespace brimvale::update
