// The package download: the body streamed into the package file as it
// arrives, with one progress report per piece.
#pragma once

#include "update/update_progress.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace brimvale::update {

enum class DownloadOutcome {
    Done,      // the whole body is in the file and the file is closed
    Failed,    // reported through onStatus where there was a reason to
    Oversized, // more than the allowed bytes arrived; stopped, not reported
};

// https only (any letter case); a status other than 200 leaves the file
// untouched. `maxBytes` < 0 sets no limit.
QCoro::Task<DownloadOutcome> downloadPackage(QString url, QString path, StatusCallback onStatus,
                                             ProgressCallback onProgress, qint64 maxBytes);

} // namespace brimvale::update
