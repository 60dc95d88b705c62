/*
 * Keeps an interrupted download usable by a later start. A small text note beside the package
 * names the signed package that the bytes belong to, and takeKeptBytes() compares it with the
 * wanted one before hashing what is on disk. The download can then go on from the returned offset
 * with the same hash object.
 */
#include "update/partial_package.h"

#include "core/safe_file.h"

#include <QFile>
#include <QFileInfo>

namespace brimvale::update {
namespace {

const QByteArray header = "brimvale-partial 1";
constexpr qint64 noteLimit = 4096;
constexpr qint64 readPiece = 1024 * 1024;

} // namespace

QString partialNotePath(const QString& packagePath)
{
    return packagePath + QString::fromUtf8(".partial");
}

std::optional<PartialPackage> readPartialNote(const QString& notePath)
{
    QFile file(notePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(noteLimit).split('\n');
    // The text ends in a newline, so a full note splits into six parts, the last empty. An empty
    // validator still yields its own part, so five is the minimum either way.
    if (lines.size() < 5 || lines[0] != header)
        return std::nullopt;
    PartialPackage partial;
    partial.version = QString::fromUtf8(lines[1]);
    partial.sha256 = QString::fromUtf8(lines[2]);
    bool sized = false;
    partial.size = lines[3].toLongLong(&sized);
    partial.validator = lines[4];
    if (!sized || partial.size < 0 || partial.version.isEmpty() || partial.sha256.isEmpty())
        return std::nullopt;
    return partial;
}

void writePartialNote(const QString& notePath, const PartialPackage& partial)
{
    // A validator is one header line; anything that could break the note's
    // lines is not one worth keeping.
    const QByteArray validator = partial.validator.contains('\n') ? QByteArray() : partial.validator;
    saveFile(notePath, header + '\n' + partial.version.toUtf8() + '\n' + partial.sha256.toUtf8() + '\n' +
                           QByteArray::number(partial.size) + '\n' + validator + '\n');
}

qint64 takeKeptBytes(const QString& path, const PartialPackage& wanted, platform::Sha256& hash,
                     QByteArray* validator)
{
    const std::optional<PartialPackage> noted = readPartialNote(partialNotePath(path));
    if (!noted || wanted.version.isEmpty() || noted->version != wanted.version ||
        noted->sha256 != wanted.sha256 || noted->size != wanted.size)
        return 0;
    QFile file(path);
    const qint64 length = QFileInfo(path).size();
    // A file as long as the package or longer has nothing to continue. With a wanted size of 1000,
    // 400 bytes on disk are kept and 1000 bytes give 0.
    if (length <= 0 || length >= wanted.size || !file.open(QIODevice::ReadOnly))
        return 0;
    QByteArray piece(readPiece, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        // Capped at the length measured above, so the digest covers exactly the count returned
        // even if the file grows meanwhile.
        const qint64 got = file.read(piece.data(), qMin(readPiece, length - done));
        if (got <= 0)
            return 0; // the caller starts afresh with a new hash
        hash.add({reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(got)});
        done += got;
    }
    *validator = noted->validator;
    return done;
}

} // namespace brimvale::update
