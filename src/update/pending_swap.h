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
    Failed,     // the last swap failed; reported, the next start completes it
};

// Runs before the update check. Waits while a swap script runs; completes a
// swap whose work folder and script are still there without a success
// record by starting the script again; reports a failed one; removes what a
// successful one left. Each case is said in a status text.
QCoro::Task<PendingSwap> settlePendingSwap(InstallTarget target, StatusCallback onStatus);

} // namespace brimvale::update
