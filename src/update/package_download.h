// The package download: the body streamed into the package file as it
// arrives, with one progress report per piece. A
// link that breaks or stalls is tried again from the bytes already on disk,
// in this start and, for the same signed package, in the next one.
#pragma once

#include "platform/platform.h"
#include "update/update_progress.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::update {

enum class DownloadOutcome {
    Done,      // the whole body is in the file and the file is closed
    Failed,    // reported through onStatus where there was a reason to
    Oversized, // more than the allowed bytes arrived; stopped, not reported
};

// What was written, counted and hashed while it was written, so that the
// check after the download is a comparison rather than a second read.
struct WrittenPackage {
    qint64 bytes = 0;
    QByteArray sha256;                        // lowercase hex
    std::optional<platform::FileStamp> stamp; // taken right after the file was closed
};

struct PackageRequest {
    QString url;
    QString path;
    // The size the manifest signed: the most that may arrive and what the
    // bar counts toward; < 0 when unknown (no limit).
    qint64 size = -1;
    // With the size: which package a file left by a cut start belongs to.
    // Empty: a file at `path` is never continued.
    QString version{};
    QString sha256{};
};

// https only (any letter case); a status other than 200 leaves the file
// untouched. Qt's stack reads and decrypts on a thread of its own; each batch
// it hands over is written and hashed on the caller's thread, and the reports
// reach `onProgress` there, each piece's in order, gathered at most once a
// frame. `written`, when given, is filled for Done.
QCoro::Task<DownloadOutcome> downloadPackage(PackageRequest request, StatusCallback onStatus,
                                             ProgressCallback onProgress, WrittenPackage* written = nullptr);

} // namespace brimvale::update
