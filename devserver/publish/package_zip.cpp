/*
 * Lists the file entries of a ZIP with their digests, and copies chosen entries into a smaller
 * ZIP. Listing opens the archive with consistency checks, then validates and hashes one entry at a
 * time, stopping at the first refusal. The index recorded for each file is what the delta writer
 * later uses to find the entry, so the list passed to it must come from the same package. Archive
 * handles discard by default, and only a successful close writes the delta.
 */
#include "package_zip.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <zip.h>

namespace brimvale::devserver {

namespace {

// Entries are hashed through a buffer of this size, so memory use does not grow with the size of
// an entry.
constexpr qint64 kPiece = 1024 * 1024;
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kFolderType = 0040000;
constexpr quint32 kAnyExecuteBit = 0111;

// zip_discard drops pending changes without writing, so an early return leaves the target file as
// it was.
struct Discard final {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

Archive openArchive(const QString& file, int flags, QString* problem)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), flags, &code);
    if (!archive && code == ZIP_ER_EXISTS && (flags & ZIP_CHECKCONS)) {
        // The consistency check finds a name given to two entries.
        *problem = QString("%1: two entries have the same name").arg(file);
    } else if (!archive) {
        zip_error_t error;
        // libzip's text belongs to the error object, so it is copied into *problem before
        // zip_error_fini releases it.
        zip_error_init_with_code(&error, code);
        *problem = QString("cannot open %1 as a ZIP: %2").arg(file, zip_error_strerror(&error));
        zip_error_fini(&error);
    }
    return Archive(archive);
}

QString archiveError(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// Reads the entry through libzip, which also checks its CRC at the end.
std::optional<QByteArray> hashEntry(zip_t* archive, quint64 index, qint64 size, QString* problem)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        *problem = archiveError(archive);
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(kPiece, Qt::Uninitialized);
    qint64 total = 0;
    zip_int64_t read = 0;
    // zip_fread returns 0 at the end and a negative value on failure; a CRC mismatch shows up as
    // such a failure.
    while ((read = zip_fread(file, piece.data(), zip_uint64_t(piece.size()))) > 0) {
        hash.addData(QByteArrayView(piece.constData(), read));
        total += read;
    }
    // The error text has to be fetched before zip_fclose frees the handle.
    if (read < 0)
        *problem = QString::fromUtf8(zip_file_strerror(file));
    else if (total != size)
        *problem = QString("holds %1 bytes, not the %2 its header gives").arg(total).arg(size);
    zip_fclose(file);
    if (read < 0 || total != size)
        return std::nullopt;
    return hash.result().toHex();
}

// nullopt for a folder, or with the reason in *problem for a refused entry.
std::optional<PackageFile> readEntry(zip_t* archive, quint64 index, QString* problem)
{
    // Raw bytes are asked for because libzip would otherwise convert the name, and the UTF-8 check
    // below must see what is stored.
    const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!rawName) {
        *problem = archiveError(archive);
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end of the name an error, instead of holding it
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(QByteArray(rawName));
    if (utf8.hasError()) {
        *problem = QString("entry name %1 is not UTF-8")
                       .arg(QString::fromLatin1(QByteArray(rawName).toPercentEncoding()));
        return std::nullopt;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_stat_t stat;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        zip_stat_index(archive, index, 0, &stat) != 0) {
        *problem = QString("entry %1: %2").arg(name, archiveError(archive));
        return std::nullopt;
    }
    // Unix archivers keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular
    // file with execute bits. Entries from other systems get mode 0, so only a trailing "/" marks
    // them as folders and they are not executable.
    const quint32 mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    if (name.endsWith(u'/') || (mode & kTypeMask) == kFolderType) {
        // The final "/" would count as an empty part, so "lib/" is checked as "lib".
        if (!isSafeEntryName(name.chopped(name.endsWith(u'/') ? 1 : 0)))
            *problem = QString("unsafe entry name \"%1\"").arg(name);
        return std::nullopt;
    }
    if (!isSafeEntryName(name)) {
        *problem = QString("unsafe entry name \"%1\"").arg(name);
        return std::nullopt;
    }
    const auto sha256 = hashEntry(archive, index, qint64(stat.size), problem);
    if (!sha256) {
        *problem = QString("entry %1: %2").arg(name, *problem);
        return std::nullopt;
    }
    return PackageFile{name, qint64(stat.size), *sha256, (mode & kAnyExecuteBit) != 0, index};
}

} // namespace

std::optional<FileList> listPackage(const QString& zipFile, QString* problem)
{
    const Archive archive = openArchive(zipFile, ZIP_RDONLY | ZIP_CHECKCONS, problem);
    if (!archive)
        return std::nullopt;
    FileList files;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        // readEntry returns nullopt both for a folder and for a refusal, and only the text tells
        // them apart. Text left over from earlier would turn a folder into a failure.
        problem->clear();
        const auto file = readEntry(archive.get(), quint64(index), problem);
        if (!problem->isEmpty()) {
            *problem = QString("%1: %2").arg(zipFile, *problem);
            return std::nullopt;
        }
        if (file)
            files.append(*file);
    }
    // By UTF-8 bytes, the order any reader of the list can rebuild.
    std::sort(files.begin(), files.end(),
              [](const PackageFile& a, const PackageFile& b) { return a.path.toUtf8() < b.path.toUtf8(); });
    return files;
}

bool writeDelta(const QString& package, const FileList& files, const QString& target, QString* problem)
{
    if (files.isEmpty()) {
        // libzip writes no file for an archive without entries; this is the
        // whole of an empty one: the end-of-central-directory record.
        QSaveFile out(target);
        const QByteArray empty = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        if (out.open(QIODevice::WriteOnly) && out.write(empty) == empty.size() && out.commit())
            return true;
        *problem = QString("cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    // The source is declared before the delta so that it is destroyed after it: added entries are
    // read from it as late as zip_close.
    const Archive source = openArchive(package, ZIP_RDONLY, problem);
    if (!source)
        return false;
    Archive delta = openArchive(target, ZIP_CREATE | ZIP_TRUNCATE, problem);
    if (!delta)
        return false;
    for (const PackageFile& file : files) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Start 0 and length -1 take the entry from its beginning to its end.
        zip_source_t* data = zip_source_zip(delta.get(), source.get(), file.entryIndex, 0, 0, -1);
        const zip_int64_t index =
            data ? zip_file_add(delta.get(), file.path.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        // zip_file_add takes ownership of data only when it succeeds. After a failure it is still
        // ours to free, and freeing null does nothing.
        if (index < 0)
            zip_source_free(data);
        // The order matters: a negative index stops the chain before it is converted to quint64.
        // The attributes are copied by hand because a newly added entry does not inherit them, and
        // the execute bits would be lost.
        if (index < 0 ||
            zip_file_get_external_attributes(source.get(), file.entryIndex, 0, &system, &attributes) != 0 ||
            zip_file_set_external_attributes(delta.get(), quint64(index), 0, system, attributes) != 0 ||
            zip_set_file_compression(delta.get(), quint64(index), ZIP_CM_DEFLATE, 0) != 0) {
            *problem = QString("cannot add %1 to %2: %3").arg(file.path, target, archiveError(delta.get()));
            return false;
        }
    }
    // The archive is written here. On failure it stays open and owned by delta, whose deleter then
    // discards it.
    if (zip_close(delta.get()) != 0) {
        *problem = QString("cannot write %1: %2").arg(target, archiveError(delta.get()));
        return false;
    }
    delta.release(); // zip_close freed it
    return true;
}

} // namespace brimvale::devserver
