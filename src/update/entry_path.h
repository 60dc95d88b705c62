// How a ZIP entry's name and attributes map to a place in the work folder.
// Pure text rules; the file system is the extractor's business.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace brimvale::update {

enum class EntryKind { File, Link, NotWritten };

// UTF-8 when the bytes are valid UTF-8, otherwise one character per byte;
// a backslash becomes "/", as archives made on Windows use it as separator.
QString decodeEntryName(const QByteArray& raw);

// Unix-made entries (creator system 3) say what they are in the upper 16
// bits of the external attributes; for the others a trailing "/" marks a
// folder. Folders are never written: they come with the files inside them.
EntryKind entryKind(quint8 creatorSystem, quint32 externalAttributes, const QString& name);

// The entry's path relative to the work folder, normalised ("a/./b/../c"
// gives "a/c"), or nullopt when it is absolute or does not lie strictly
// inside the folder.
std::optional<QString> relativeEntryPath(const QString& name);

// For a link at `entryPath` (relative, normalised) with the link text
// `target`: the normalised link text to create, or nullopt when the target
// is absolute or, read from the link's folder, leaves the work folder.
std::optional<QString> relativeLinkTarget(const QString& entryPath, const QString& target);

} // namespace brimvale::update
