/*
 * Builds archives with libzip in a temporary folder and returns them as bytes, which the patch
 * functions then damage in place. Patching finds a record by counting signatures from the start,
 * then writes little-endian fields at fixed offsets from it. Method and checksum are stored twice,
 * so both copies are changed to keep the headers in agreement. Any failure while building or
 * patching ends the test program through qFatal, so callers get no error to check.
 */
#include "zip_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <zip.h>

namespace brimvale::test {
namespace {

// The arrays also hold a closing NUL, which is why recordAt passes a length of 4.
constexpr char localSignature[] = "PK\x03\x04";
constexpr char centralSignature[] = "PK\x01\x02";

void check(bool ok, zip_t* archive)
{
    if (!ok)
        qFatal("libzip: %s", zip_strerror(archive));
}

// Offset of the `index`-th record with this signature.
qsizetype recordAt(const QByteArray& zip, const char* signature, int index)
{
    qsizetype at = -1;
    for (int i = 0; i <= index; ++i) {
        // Starts at 0 on the first pass, then one past the last hit. This is a plain byte search:
        // file data containing the signature would be counted as a record.
        at = zip.indexOf(QByteArray(signature, 4), at + 1);
        if (at < 0)
            qFatal("record %d not found", index);
    }
    return at;
}

template <typename T> void put(QByteArray& zip, qsizetype at, T value)
{
    // The width of T decides how many bytes are overwritten, so callers must pass exactly the
    // field's type: quint16 for a method, quint32 for a CRC.
    qToLittleEndian(value, zip.data() + at);
}

} // namespace

ZipEntry fileEntry(const QByteArray& name, const QByteArray& content, int method)
{
    ZipEntry entry;
    entry.name = name;
    entry.content = content;
    entry.method = method;
    return entry;
}

ZipEntry folderEntry(const QByteArray& name)
{
    ZipEntry entry;
    entry.name = name;
    entry.kind = ZipEntry::Folder;
    return entry;
}

ZipEntry linkEntry(const QByteArray& name, const QByteArray& target)
{
    ZipEntry entry;
    entry.name = name;
    entry.content = target;
    entry.kind = ZipEntry::Link;
    entry.method = 0;
    return entry;
}

QByteArray makeZip(const QList<ZipEntry>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("fixture.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("libzip cannot create %s", path.constData());
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = 0;
        if (entry.kind == ZipEntry::Folder) {
            index = zip_dir_add(archive, entry.name.constData(), 0);
        } else {
            // libzip reads the buffer at zip_close; entries outlive that call.
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
            // Without the overwrite flag libzip refuses a name already present, so a repeated
            // target needs another spelling, such as "x.txt" and "./x.txt".
            index = zip_file_add(archive, entry.name.constData(), source, 0);
            check(index >= 0 && zip_set_file_compression(archive, zip_uint64_t(index), entry.method, 0) == 0,
                  archive);
        }
        check(index >= 0, archive);
        quint32 mode = entry.unixMode;
        if (mode == 0)
            mode = entry.kind == ZipEntry::Link ? 0120777 : entry.kind == ZipEntry::Folder ? 040755 : 0100644;
        const zip_uint8_t creator = entry.madeOnUnix ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS;
        // The Unix mode fills the upper 16 bits: 0100644 is 0x81A4, stored as 0x81A40000.
        const zip_uint32_t attributes = entry.madeOnUnix ? mode << 16 : 0;
        check(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, creator, attributes) == 0,
              archive);
    }
    // The file is written only here, so it must come before the read below.
    check(zip_close(archive) == 0, archive);
    QFile written(QFile::decodeName(path));
    if (!written.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture back");
    return written.readAll();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

void patchMethod(QByteArray& zip, int index, quint16 method)
{
    put(zip, recordAt(zip, localSignature, index) + 8, method);
    put(zip, recordAt(zip, centralSignature, index) + 10, method);
}

void patchCrc(QByteArray& zip, int index, quint32 crc)
{
    put(zip, recordAt(zip, localSignature, index) + 14, crc);
    put(zip, recordAt(zip, centralSignature, index) + 16, crc);
}

void patchFirstDataByte(QByteArray& zip, int index, char value)
{
    // Data follows the 30 fixed bytes, the name and the extra field: with "b.txt" and no extra
    // field, 35 bytes after the header's start. The lengths come from the local header, since the
    // central record's extra field may differ.
    const qsizetype header = recordAt(zip, localSignature, index);
    const qsizetype nameLength = qFromLittleEndian<quint16>(zip.constData() + header + 26);
    const qsizetype extraLength = qFromLittleEndian<quint16>(zip.constData() + header + 28);
    zip[header + 30 + nameLength + extraLength] = value;
}

} // namespace brimvale::test
