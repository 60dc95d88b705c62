// The update's work folder: filled from a downloaded archive, whichever
// road (the whole package or a delta) brought it.
#pragma once

#include "update/install_paths.h"
#include "update/package_download.h"

#include <QString>

#include <optional>

namespace brimvale::update {

// Why the downloaded file is not the signed one, or nullopt; when it changed
// after the download, it is read and hashed again. For a worker thread.
std::optional<QString> downloadedFileProblem(QString path, qint64 size, QString sha256,
                                             WrittenPackage written);

// Empties the work folder and unpacks `archive` into it. An earlier swap
// script and the files it keeps beside itself go first: a script on disk
// stands for a whole work folder. Why not, or nullopt. For a worker thread.
std::optional<QString> unpackIntoWorkFolder(InstallLayout layout, QString archive);

} // namespace brimvale::update
