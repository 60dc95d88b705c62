// Small ZIP archives made in the test, through libzip, plus the byte
// patches that turn a good archive into a damaged one.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace brimvale::test {

struct ZipEntry {
    enum Kind { File, Folder, Link };
    QByteArray name;    // raw bytes, exactly as stored
    QByteArray content; // a link's content is its target
    Kind kind = File;
    int method = 8;         // 0 stored, 8 deflate, 12 bzip2
    bool madeOnUnix = true; // false: creator system 0 (MS-DOS)
    quint32 unixMode = 0;   // 0: the usual mode for the kind
};

ZipEntry fileEntry(const QByteArray& name, const QByteArray& content, int method = 8);
ZipEntry folderEntry(const QByteArray& name);
ZipEntry linkEntry(const QByteArray& name, const QByteArray& target);

// The archive's bytes.
QByteArray makeZip(const QList<ZipEntry>& entries);
bool writeBytes(const QString& path, const QByteArray& bytes);

// Patches entry `index` (in archive order) in both its local header and its
// central-directory record.
void patchMethod(QByteArray& zip, int index, quint16 method);
void patchCrc(QByteArray& zip, int index, quint32 crc);
// Overwrites the first byte of entry `index`'s compressed data.
void patchFirstDataByte(QByteArray& zip, int index, char value);

} // namespace brimvale::test
