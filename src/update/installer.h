// The installation of a newer version: download, verification, unpacking,
// swap script, record, hand-over to the script.
#pragma once

#include "update/manifest.h"
#include "update/update_progress.h"

#include <qcoro/qcorotask.h>

namespace brimvale::update {

// True once the swap script runs; false after reporting why not.
QCoro::Task<bool> installUpdate(Manifest manifest, StatusCallback onStatus,
                                ProgressCallback onProgress);

}  // namespace brimvale::update
