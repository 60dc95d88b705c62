// Reading a launcher package and cutting delta packages out of it, through
// libzip.
#pragma once

#include "file_list.h"

#include <QString>

#include <optional>

namespace brimvale::devserver {

// Every file entry (folders left out) with its size, digest and whether a
// Unix mode gives it an execute bit, sorted by path. Refuses a ZIP that
// cannot be read whole, or that has an unsafe, non-UTF-8 or repeated name.
std::optional<FileList> listPackage(const QString& zipFile, QString* problem);

// Writes `target` as a ZIP of the given entries of `package`, names and
// attributes unchanged, each deflated. The target is replaced whole or not
// at all.
bool writeDelta(const QString& package, const FileList& files, const QString& target, QString* problem);

} // namespace brimvale::devserver
