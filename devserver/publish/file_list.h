// The files of one release as launchers see them: the list published next
// to each package, from which a launcher (and the next publish) tells which
// of its files a newer release changes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brimvale::devserver {

struct PackageFile final {
    QString path; // the ZIP entry name, "/" separated
    qint64 size = 0;
    QByteArray sha256Hex; // lower-case
    bool executable = false;
    quint64 entryIndex = 0; // where the entry sits in its own package
};

using FileList = QList<PackageFile>;

// Relative, "/" separated, every part a real name: no drive letter,
// backslash, "..", "." or empty part, so one name means one place.
bool isSafeEntryName(const QString& name);

// Compact JSON: {"files":[{"path","size","sha256"[,"executable":true]}],"version"}.
QByteArray fileListJson(const QString& version, const FileList& files);
// Reads a list written by fileListJson for `version`; anything else is
// refused with the reason, since deltas are cut against it.
std::optional<FileList> parseFileList(const QByteArray& json, const QString& version, QString* problem);

// The files of `current` that `earlier` lacks or has with other contents.
FileList changedFiles(const FileList& current, const FileList& earlier);

} // namespace brimvale::devserver
