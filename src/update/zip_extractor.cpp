/*
 * Unpacks a zip archive into a folder, entry by entry in archive order, and stops at the first
 * failure with the earlier entries left on disk. Each entry has its name, attributes and
 * compression method checked and its parent folders prepared before a file or link is made.
 * Entries that are not to be written, have no acceptable relative path or lie beneath a symbolic
 * link are passed over without an error. One extractor serves the whole archive and carries the
 * folders known to be real, the read buffer and the write-failure flag from entry to entry.
 */
#include "update/zip_extractor.h"

#include "core/fs_path.h"
#include "core/safe_file.h"
#include "update/entry_path.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace brimvale::update {
namespace fs = std::filesystem;
namespace {

// Memory per entry stays at this, whatever the entry's size.
constexpr qint64 pieceSize = 512 * 1024;
// A link's text is read whole; no real link target comes near this.
constexpr qint64 maxLinkTarget = 64 * 1024;

QString zipError(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

QString entryError(const QString& name, const QString& what)
{
    return QString::fromUtf8("«") + name + QString::fromUtf8("»: ") + what;
}

bool isReadableMethod(zip_uint16_t method)
{
    return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2;
}

// Closes the entry on every return path. The handles are local to writeFile and makeLink, so they
// are gone before extract discards the archive they belong to.
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Removes what an earlier entry left at `path` so the later entry wins; a
// folder stays, and the caller's write then fails on it.
std::optional<QString> clearLeaf(const fs::path& path)
{
    std::error_code error;
    // Looks at the link itself, so a link is removed and its target left alone. A missing path, or
    // one whose status cannot be read, counts as nothing to clear.
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::symlink || status.type() == fs::file_type::regular) {
        if (!fs::remove(path, error))
            return fsErrorText(error);
    }
    return std::nullopt;
}

} // namespace

// Returns nullopt on success. If the archive cannot be opened, *writeFailed keeps the value the
// caller gave it; after a successful open it is assigned whatever the outcome. It may be null.
std::optional<QString> ZipExtractor::extract(const QString& archivePath, const QString& folder,
                                             bool* writeFailed)
{
    zip_error_t error;
    zip_error_init(&error);
#ifdef Q_OS_WIN
    zip_source_t* source =
        zip_source_win32w_create(reinterpret_cast<const wchar_t*>(archivePath.utf16()), 0, -1, &error);
#else
    zip_source_t* source = zip_source_file_create(QFile::encodeName(archivePath).constData(), 0, -1, &error);
#endif
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // libzip takes over the source only when the open succeeds, so after a failed open it
        // still has to be freed here.
        if (source)
            zip_source_free(source);
        // Copied out first, because zip_error_fini may free the text that zip_error_strerror
        // returned.
        const QString text = zipError(&error);
        zip_error_fini(&error);
        return text;
    }
    zip_error_fini(&error);

    ZipExtractor extractor(archive, QDir::fromNativeSeparators(folder));
    std::optional<QString> problem;
    // An archive without entries succeeds and writes nothing.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && !problem; ++i)
        problem = extractor.extractEntry(quint64(i));
    zip_discard(archive); // read-only: nothing to write back
    if (writeFailed)
        *writeFailed = extractor.m_writeFailed;
    return problem;
}

ZipExtractor::ZipExtractor(zip* archive, QString folder) : m_archive(archive), m_folder(std::move(folder)) {}

QString ZipExtractor::absolute(const QString& relative) const
{
    return m_folder + u'/' + relative;
}

std::optional<QString> ZipExtractor::extractEntry(quint64 index)
{
    // Raw bytes, so that decodeEntryName and not libzip settles the encoding.
    const char* rawName = zip_get_name(m_archive, index, ZIP_FL_ENC_RAW);
    if (!rawName)
        return zipError(zip_get_error(m_archive));
    const QString name = decodeEntryName(QByteArray(rawName));
    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, index, 0, &creator, &attributes) != 0)
        return entryError(name, zipError(zip_get_error(m_archive)));
    const EntryKind kind = entryKind(creator, attributes, name);
    const std::optional<QString> relative = relativeEntryPath(name);
    // Decided before the method check, so a skipped entry with an unsupported compression does not
    // fail the archive.
    if (kind == EntryKind::NotWritten || !relative)
        return std::nullopt;

    zip_stat_t stat;
    if (zip_stat_index(m_archive, index, 0, &stat) != 0)
        return entryError(name, zipError(zip_get_error(m_archive)));
    if (!isReadableMethod(stat.comp_method))
        return entryError(name, QString::fromUtf8("неподдерживаемый метод сжатия %1").arg(stat.comp_method));

    bool throughLink = false;
    if (auto problem = prepareParents(*relative, &throughLink))
        return entryError(name, *problem);
    if (throughLink)
        return std::nullopt;
    auto problem = kind == EntryKind::Link ? makeLink(index, *relative) : writeFile(index, *relative);
    if (problem)
        return entryError(name, *problem);
    return std::nullopt;
}

// Walks from the top down and creates what is missing: for "a/b/c.txt" it looks at "a", then
// "a/b". A symbolic link on the way sets *throughLink and is not a problem in itself, but writing
// below it would land wherever it points.
std::optional<QString> ZipExtractor::prepareParents(const QString& relative, bool* throughLink)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QStringList parts = relative.left(slash).split(u'/');
    QString prefix;
    for (const QString& part : parts) {
        prefix = prefix.isEmpty() ? part : prefix + u'/' + part;
        // Checked on disk once per archive: nothing in this class removes a folder, so later
        // entries can rely on the earlier answer.
        if (m_realFolders.contains(prefix))
            continue;
        const fs::path path = fsPath(absolute(prefix));
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (status.type() == fs::file_type::symlink) {
            *throughLink = true;
            return std::nullopt;
        }
        if (status.type() == fs::file_type::not_found) {
            // False without an error means that the folder already exists by now, which is just as
            // good.
            if (!fs::create_directory(path, error) && error)
                return fsErrorText(error);
        } else if (status.type() != fs::file_type::directory) {
            return fsErrorText(std::make_error_code(std::errc::not_a_directory));
        }
        m_realFolders.insert(prefix);
    }
    return std::nullopt;
}

std::optional<QString> ZipExtractor::writeFile(quint64 index, const QString& relative)
{
    const QString target = absolute(relative);
    // Must come before the open, which would follow a link left there and truncate its target.
    if (auto problem = clearLeaf(fsPath(target)))
        return problem;
    EntryFile entry(zip_fopen_index(m_archive, index, 0));
    if (!entry)
        return zipError(zip_get_error(m_archive));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return out.errorString();
    // One buffer for the whole archive: a fresh 512 KiB per entry costs a
    // map and an unmap of its own, which dominated packages of small files.
    if (m_piece.isEmpty())
        m_piece = QByteArray(pieceSize, Qt::Uninitialized);
    // Read to the end even after the last byte: libzip compares the CRC-32
    // only when it reaches the end of the entry.
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), m_piece.data(), zip_uint64_t(m_piece.size()));
        if (got < 0)
            return zipError(zip_file_get_error(entry.get()));
        if (got == 0)
            break;
        if (auto problem = writeAll(out, m_piece.constData(), got)) {
            // Raised for a failed write but not for a failed read, so the caller can tell a full
            // disk from a damaged archive.
            m_writeFailed = true;
            return problem;
        }
    }
    out.close();
    // Asked after the close, since a file system may report a delayed write failure only then.
    if (out.error() != QFileDevice::NoError) {
        m_writeFailed = true;
        return out.errorString();
    }
    return std::nullopt;
}

std::optional<QString> ZipExtractor::makeLink(quint64 index, const QString& relative)
{
    EntryFile entry(zip_fopen_index(m_archive, index, 0));
    if (!entry)
        return zipError(zip_get_error(m_archive));
    // One byte more than the limit: a target of exactly 65536 bytes fits, and a 65537th byte shows
    // that it is too long. Whenever the loop repeats, at least one byte of room is left, so a read
    // of 0 can only mean the end of the entry.
    QByteArray text(maxLinkTarget + 1, Qt::Uninitialized);
    qint64 length = 0;
    for (;;) {
        const zip_int64_t got =
            zip_fread(entry.get(), text.data() + length, zip_uint64_t(text.size() - length));
        if (got < 0)
            return zipError(zip_file_get_error(entry.get()));
        if (got == 0)
            break;
        length += got;
        if (length > maxLinkTarget)
            return QString::fromUtf8("цель ссылки длиннее %1 байт").arg(maxLinkTarget);
    }
    text.truncate(length);
    // Stateless, so a character cut off at the end of the text counts as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString target = utf8.decode(text);
    if (utf8.hasError())
        return QString::fromUtf8("цель ссылки не в UTF-8");
    const std::optional<QString> linkText = relativeLinkTarget(relative, target);
    if (!linkText)
        return std::nullopt; // leads out of the work folder: skipped like any such entry

    const fs::path path = fsPath(absolute(relative));
    // Reached only with an accepted target: a link that is skipped leaves an earlier entry of the
    // same name in place.
    if (auto problem = clearLeaf(path))
        return problem;
    std::error_code error;
    // The target need not exist yet, so a link may come before the file it names.
    fs::create_symlink(fsPath(*linkText), path, error);
    if (error)
        return fsErrorText(error);
    return std::nullopt;
}

} // namespace brimvale::update
