// Texts of the script that replaces the launcher's files once it has ended.
// Plain C++ (no Qt) so the Windows tests can build it with mingw.
#pragma once

#include <string>
#include <vector>

namespace brimvale::update {

// The launcher passes the script these variables (platform::startCommandScript):
// the executable file name, which the cmd script reads from here when the
// name is not plain ASCII, and (POSIX) the process id of the launcher to end.
inline constexpr const char* swapExeVariable = "BRIMVALE_SWAP_EXE";
inline constexpr const char* swapPidVariable = "BRIMVALE_LAUNCHER_PID";
// Set only for the new launcher the script starts after a swap: that one
// confirms its start even when it reports another version than the
// manifest's (an operator's mistake, which the update-loop guard handles).
inline constexpr const char* swapConfirmVariable = "BRIMVALE_SWAP_CONFIRM";

// The fourth field that a swap which could not copy everything adds to the
// record line ("version|date|time|<reason>"); the success line keeps three.
inline constexpr const char* swapCopyFailed = "copy failed";
inline constexpr const char* swapLauncherCopyFailed = "launcher copy failed";
// The reason of a release that did not confirm its start: the kept files
// were put back and the previous launcher started.
inline constexpr const char* swapRolledBack = "rolled back";

// How long the script waits for the new launcher to confirm its start: a
// slow machine shows a window well within it, a hang never ends it.
inline constexpr int swapConfirmSeconds = 60;

// What the script needs to put the previous installation back: the files
// and folders the package adds (relative, "/"-separated; folders deepest
// first), since the kept copies hold only what it replaces.
struct SwapPlan {
    std::vector<std::string> addedFiles;
    std::vector<std::string> addedFolders;
    int confirmSeconds = swapConfirmSeconds;
    // A rollback cut short is finished rather than a swap begun: the kept
    // files go back and the record takes this reason (swapRolledBack, or a
    // copy failure, after which the update stays for the next start).
    std::string resumeRollback;
};

// Joins two Windows path pieces with one backslash; a left part that already
// ends in one (a drive root such as "C:\") gets no second.
std::string joinWindowsPath(const std::string& left, const std::string& right);

// The cmd script "swap_update.cmd", each line ended by "\n". All arguments
// are UTF-8; the folders are absolute Windows paths, the work folder inside
// the update folder beside the script. The text is plain ASCII whatever the
// values hold, so no code page can misread it.
// After the copy it starts the new launcher and waits for its confirmation;
// without one it puts the kept files back and starts the previous launcher.
std::string makeSwapScript(const std::string& exeFileName, const std::string& version,
                           const std::string& workFolder, const std::string& installFolder,
                           const SwapPlan& plan = {});

// The same steps for /bin/sh ("swap_update.sh", run as `/bin/sh <script>`).
// The launcher is ended by its process id, never by name.
std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder,
                                const SwapPlan& plan = {});

} // namespace brimvale::update
