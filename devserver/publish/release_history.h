// The earlier releases a new one gets deltas from: those whose files list
// is still in the packages folder.
#pragma once

#include "file_list.h"

#include <QList>
#include <QString>

#include <optional>

namespace brimvale::devserver {

struct EarlierRelease final {
    QString version;
    FileList files;
};

// Part by part as numbers ("1.10" after "1.9"), a missing or empty part
// counting as 0: negative, 0 or positive as a is lower, equal or higher.
int compareVersions(const QString& a, const QString& b);

QString fileListName(const QString& version);

// The `count` highest versions below `version` with a files list in
// `packagesFolder`, highest first. A list that cannot be read is an error
// rather than a release silently left without a delta.
std::optional<QList<EarlierRelease>> earlierReleases(const QString& packagesFolder, const QString& version,
                                                     int count, QString* problem);

} // namespace brimvale::devserver
