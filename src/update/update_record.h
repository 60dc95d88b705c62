// The update record "last_update.txt" in the installation folder.
#pragma once

#include <QString>

namespace brimvale::update {

// The installation folder joined with "last_update.txt".
QString updateRecordPath();

// Deletes the record when it holds exactly two "|"-separated fields (the
// launcher's own form); leaves anything else, or anything unreadable, alone.
void consumeUpdateRecord(const QString& path);

}  // namespace brimvale::update
