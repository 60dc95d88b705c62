// The installation of a newer version: download, verification, unpacking,
// swap script, record, hand-over to the script.
#pragma once

#include "update/manifest.h"
#include "update/swap_script.h"
#include "update/update_progress.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace brimvale::update {

// Which installation to replace and how its swap script is started.
struct InstallTarget {
    QString executablePath;
    // The running launcher's version (no "+build"); empty when it cannot tell.
    QString version;
    // How long a start waits for a swap script that still runs: longer than
    // any run of the script (its pause, the copy and restore attempts, the
    // wait for the new launcher's confirmation), so only a script file that
    // another program holds open (a backup tool, an editor) outlasts it.
    std::chrono::milliseconds runningSwapWait{std::chrono::seconds(swapConfirmSeconds + 120)};
    // Starts the script detached and returns once it runs; throws
    // std::exception when it cannot be started.
    std::function<void(const QString& scriptFile)> startScript;

    // The running executable; the script goes to cmd.exe (Windows) or /bin/sh.
    static InstallTarget running();
};

// Writes the script file whole and through to the device, in the bytes the
// command interpreter reads; throws std::exception when it cannot.
void writeSwapScript(const QString& path, const QString& text);

// The status that ends a failed installation, with its reason.
QString installFailedText(const QString& reason);

// True once the swap script runs; false after reporting why not.
QCoro::Task<bool> installUpdate(Manifest manifest, StatusCallback onStatus, ProgressCallback onProgress);
QCoro::Task<bool> installUpdate(InstallTarget target, Manifest manifest, StatusCallback onStatus,
                                ProgressCallback onProgress);

// The text of "version.txt" at the root of the work folder, unchanged, or
// nullopt when there is none; an unreadable one is reported and gives nullopt.
std::optional<QString> getExtractedVersion(const QString& workFolder, const StatusCallback& onStatus);

// The swap script for this platform (cmd on Windows, sh elsewhere).
QString swapScriptText(const QString& exeFileName, const QString& version, const QString& workFolder,
                       const QString& installFolder, const SwapPlan& plan = {});

} // namespace brimvale::update
