// Texts of the script that replaces the launcher's files once it has ended.
// Plain C++ (no Qt) so the Windows tests can build it with mingw.
#pragma once

#include <cstdint>
#include <string>

namespace brimvale::update {

// Joins two Windows path pieces with one backslash; a left part that already
// ends in one (a drive root such as "C:\") gets no second.
std::string joinWindowsPath(const std::string& left, const std::string& right);

// The cmd script "swap_update.cmd": seventeen lines, each ended by "\n".
// All arguments are UTF-8; the folders are absolute Windows paths.
std::string makeSwapScript(const std::string& exeFileName, const std::string& version,
                           const std::string& workFolder, const std::string& installFolder);

// The same steps for /bin/sh ("swap_update.sh", run as `/bin/sh <script>`).
// The launcher is ended by its process id, never by name.
std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder,
                                std::int64_t launcherPid);

}  // namespace brimvale::update
