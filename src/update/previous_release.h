// The previous installation, kept while a new one shows that it starts:
// copies of the installed files the package replaces, and a list naming the
// two versions and the files the package adds. The swap script puts them
// back when the new launcher does not confirm its start in time.
#pragma once

#include "update/install_paths.h"
#include "update/swap_script.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimvale::update {

struct KeptRelease {
    QString from;             // the version the kept files belong to
    QString to;               // the version being installed
    QStringList addedFiles;   // relative, "/"-separated
    QStringList addedFolders; // deepest first
    SwapPlan plan() const;
};

// Copies every installed file that the unpacked package in the work folder
// replaces, then writes the list: its presence says the copies are whole.
// Runs off the UI thread; answers why it failed, leaving nothing kept.
std::optional<QString> keepPreviousRelease(const InstallLayout& layout, const QString& from,
                                           const QString& to);

// The list, or nullopt when there is none or it cannot be read.
std::optional<KeptRelease> readKeptRelease(const InstallLayout& layout);

// Removes what a finished swap or rollback no longer needs (the work
// folder, the package, the kept files, the script's own files and marks);
// the script itself too when asked. Links are removed, never followed.
void removeSwapLeftovers(const InstallLayout& layout, bool withScript);

// Writes the new launcher's confirmation when a swap waits for it, no
// rollback has begun, and this launcher is the new one: the swap started it
// for that (`startedBySwap`), or it reports the version being installed.
// True when it was written.
bool confirmPendingSwap(const InstallLayout& layout, const QString& localVersion, bool startedBySwap);
bool swapConfirmed(const InstallLayout& layout);

// The reason a rollback that was cut short began with (a copy failure or
// swapRolledBack), or nullopt when none has begun.
std::optional<QString> interruptedRollback(const InstallLayout& layout);

// The version that a rollback refused on this machine: it is not installed
// again until the manifest offers another one.
std::optional<QString> refusedVersion(const InstallLayout& layout);
void refuseVersion(const InstallLayout& layout, const QString& version);
void forgetRefusedVersion(const InstallLayout& layout);

} // namespace brimvale::update
