// The smaller road to the work folder: only the files that changed since
// the running release, the rest taken from the installation, every file
// checked against the release's signed file list.
#pragma once

#include "update/install_paths.h"
#include "update/manifest.h"
#include "update/update_progress.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::update {

// A delta above this share of the whole package saves too little to be
// worth the assembly and the check.
inline constexpr int deltaSharePercent = 70;

// The delta the manifest offers from `runningVersion`, when it comes with a
// file list and is small enough; otherwise nullptr.
const DeltaOffer* usableDelta(const Manifest& manifest, const QString& runningVersion);

// Verifies the list's and the delta's signatures, fetches both, unpacks the
// delta into the work folder and completes it from the installation.
// nullopt when the work folder holds the release, else why not: the caller
// then takes the whole package.
QCoro::Task<std::optional<QString>> buildFromDelta(Manifest manifest, DeltaOffer delta, InstallLayout layout,
                                                   StatusCallback onStatus, ProgressCallback onProgress);

} // namespace brimvale::update
