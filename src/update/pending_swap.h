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

// Runs before the update check. Waits while a swap script runs; reports a
// failed swap (its record line says so); completes one whose script and work
// folder are still there by starting the script again; removes what a
// finished one's cut-short clean-up left. Each case but the last is said in
// a status text.
QCoro::Task<PendingSwap> settlePendingSwap(InstallTarget target, StatusCallback onStatus);

} // namespace brimvale::update
