// A swap that an earlier start handed over and that did not end well:
// still running, interrupted, or stopped by a copy error.
#pragma once

#include "update/installer.h"
#include "update/update_progress.h"

#include <qcoro/qcorotask.h>

namespace brimvale::update {

enum class PendingSwap {
    None,       // nothing left to do: go on with the update check
    HandedOver, // a swap runs for this installation now: the process must end
    Failed,     // the last swap failed, or another run holds the update lock;
                // reported, a later start completes it
};

// Runs before the update check. Waits (a bounded time) while a swap script
// runs; reports a release that was rolled back, once, and refuses it from
// then on; reports a failed copy while its swap waits; finishes a rollback
// that was cut short; completes an interrupted swap to a version newer than
// the running one with a script written afresh; removes what is left of
// anything else. Each case but the last is said in a status text.
QCoro::Task<PendingSwap> settlePendingSwap(InstallTarget target, StatusCallback onStatus);

// The status that reports a release put back because it did not start, and
// whether a status is that one (the start screen shows it to the player).
QString rolledBackText(const QString& version);
bool isRolledBackText(const QString& status);

} // namespace brimvale::update
