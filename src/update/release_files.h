// The signed list of a release's files, and a work folder checked against
// it file by file: what lets a release be assembled from a delta and the
// installed files without trusting any of them unchecked.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brimvale::update {

struct ReleaseFile {
    QString path; // relative, "/" separators, as the package's entry name
    qint64 size = 0;
    QString sha256; // lower-case hex
    bool executable = false;
};

struct ReleaseFiles {
    QString version;
    QList<ReleaseFile> files;
};

// The list of release `version`, or nullopt with the reason in *problem:
// not JSON, another version, a path that leaves the folder, a name twice, a
// size or digest that is not one.
std::optional<ReleaseFiles> parseReleaseFiles(const QByteArray& json, const QString& version,
                                              QString* problem);

// Completes a work folder that holds a delta's files with the installed
// files the delta left out, then checks that it holds exactly the listed
// files, each with its size and digest. Why not, or nullopt. Reads every
// file; meant for a worker thread.
std::optional<QString> completeWorkFolder(const ReleaseFiles& release, const QString& installFolder,
                                          const QString& workFolder);

} // namespace brimvale::update
