/*
 * Finds the file lists of earlier releases in the packages folder by file name, orders them by
 * version and loads the newest ones. The same prefix and suffix build and recognise the names, so
 * changing either hides lists already stored.
 */
#include "release_history.h"

#include "update_publisher.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace brimvale::devserver {

namespace {

const QString kPrefix = "launcher-";
const QString kSuffix = ".files.json";

// Digits of any length, compared without leading zeros: longer is higher.
int compareNumbers(QStringView a, QStringView b)
{
    while (a.startsWith(u'0'))
        a = a.mid(1);
    while (b.startsWith(u'0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // With equal lengths and no leading zeros, text order is number order.
    return a.compare(b);
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Parts past the end are empty and compare equal to zero, so 1.2 equals 1.2.0. In 1.10
        // against 1.9, "10" is longer than "9" and so higher.
        const int order = compareNumbers(left.value(i), right.value(i));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QString fileListName(const QString& version)
{
    return kPrefix + version + kSuffix;
}

std::optional<QList<EarlierRelease>> earlierReleases(const QString& packagesFolder, const QString& version,
                                                     int count, QString* problem)
{
    QStringList versions;
    for (const QString& name : QDir(packagesFolder).entryList({kPrefix + '*' + kSuffix}, QDir::Files)) {
        const QString listed = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        // Strictly lower, so publishing a version again does not pick up its own list.
        if (UpdatePublisher::isValidVersion(listed) && compareVersions(listed, version) < 0)
            versions.append(listed);
    }
    // Newest first, so that the cut to count below keeps the releases closest to this one.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return compareVersions(a, b) > 0; });
    QList<EarlierRelease> releases;
    for (const QString& earlier : versions.mid(0, count)) {
        const QString path = packagesFolder + '/' + fileListName(earlier);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *problem = QString("cannot read %1: %2").arg(path, in.errorString());
            return std::nullopt;
        }
        // Passing the version from the file name refuses a list whose content names another
        // version. One bad list fails the whole call instead of being skipped.
        auto files = parseFileList(in.readAll(), earlier, problem);
        if (!files) {
            *problem = QString("%1: %2 (move it away to publish without a delta from %3)")
                           .arg(path, *problem, earlier);
            return std::nullopt;
        }
        releases.append({earlier, *files});
    }
    return releases;
}

} // namespace brimvale::devserver
