// The update record "last_update.txt" in the installation folder.
#pragma once

#include <QString>

namespace brimvale::update {

// The installation folder joined with "last_update.txt".
QString updateRecordPath();

// Deletes the record when it holds exactly two "|"-separated fields (the
// launcher's own form); leaves anything else, or anything unreadable, alone.
void consumeUpdateRecord(const QString& path);

// Writes "version|milliseconds since the epoch" with no line break, replacing
// any earlier record. Silent: a record that cannot be written is no reason
// to stop an installation.
void saveUpdateRecord(const QString& path, const QString& version);

} // namespace brimvale::update
