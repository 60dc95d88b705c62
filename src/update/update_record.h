// The update record "last_update.txt" in the installation folder.
#pragma once

#include <QString>

#include <chrono>

namespace brimvale::update {

// The installation folder joined with "last_update.txt".
QString updateRecordPath();

// Deletes the record when it holds exactly two "|"-separated fields (the
// launcher's own form); leaves anything else, or anything unreadable, alone.
void loadUpdateInfo(const QString& path);

// What the record says about the last hand-over to the swap script.
struct SwapRecord {
    enum class Kind {
        None,      // no record, or one that cannot be read as UTF-8
        Handed,    // "version|milliseconds": the launcher's own, before the script
        Succeeded, // "version|date|time": the script copied everything
        Failed,    // "version|date|time|reason": the script could not
        Other,     // any other number of fields
    };
    Kind kind = Kind::None;
    QString version;
    QString reason; // of a failure, as the script wrote it
};

// Reads the record; never fails. Line ends that cmd or sh add are dropped.
SwapRecord readSwapRecord(const QString& path);

// True when the swap script's record says that `version` was installed and
// the record is at most `window` old. Its age is the file's modification
// time: the date and time fields follow the system's locale settings.
bool installedRecently(const QString& path, const QString& version, std::chrono::seconds window);

// Writes "version|milliseconds since the epoch" with no line break, replacing
// any earlier record. Silent: a record that cannot be written is no reason
// to stop an installation.
void saveUpdateInfo(const QString& path, const QString& version);

} // namespace brimvale::update
