/*
 * Turns a release's JSON file list into checked entries, then uses them to fill a work folder from
 * the installed files and compare the result with the list. parseReleaseFiles comes first: it
 * refuses the whole list on one bad entry, and completeWorkFolder joins the paths to folders
 * without testing them again. Both steps stop at the first problem; a failed completion leaves the
 * files it has already copied in the work folder.
 */
#include "update/release_files.h"

#include "core/fs_path.h"
#include "update/entry_path.h"
#include "update/install_paths.h"
#include "update/package_verification.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <filesystem>
#include <system_error>

namespace brimvale::update {
namespace {

// An empty answer means success; otherwise it holds the error text and *digest stays untouched.
std::optional<QString> digestOf(const QString& path, QString* digest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return file.errorString();
    *digest = QString::fromLatin1(hash.result().toHex());
    return std::nullopt;
}

// Is the file the listed one? The size first: it costs no reading.
std::optional<QString> mismatch(const ReleaseFile& listed, const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file would pass without the separate link
    // test.
    if (info.isSymLink() || !info.isFile())
        return QString::fromUtf8("это не файл");
    if (info.size() != listed.size)
        return QString::fromUtf8("размер %1 байт, а в списке %2").arg(info.size()).arg(listed.size);
    QString digest;
    if (const auto unreadable = digestOf(path, &digest))
        return *unreadable;
    // Plain string comparison is enough: toHex() writes lower case, and the parser admits only
    // lower-case digests.
    if (digest != listed.sha256)
        return QString::fromUtf8("контрольная сумма не совпадает со списком");
    return std::nullopt;
}

void makeExecutable(const QString& path)
{
    // The execute bits are added to the permissions the file already has, so its read and write
    // bits stay.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                    QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

} // namespace

std::optional<ReleaseFiles> parseReleaseFiles(const QByteArray& json, const QString& version,
                                              QString* problem)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that is not JSON gives a null document and so an empty object, which the next test
    // refuses.
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value(QStringLiteral("files")).isArray()) {
        *problem = QString::fromUtf8("список файлов не читается");
        return std::nullopt;
    }
    ReleaseFiles release{object.value(QStringLiteral("version")).toString(), {}};
    if (release.version != version) {
        *problem = QString::fromUtf8("список файлов другой версии (%1)").arg(release.version);
        return std::nullopt;
    }
    QSet<QString> seen;
    for (const QJsonValue& value : object.value(QStringLiteral("files")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue size = entry.value(QStringLiteral("size"));
        // toInteger() falls back to -1 when the size is missing, is not a number or has a
        // fraction, so 12.5 becomes -1 and is refused below. A size of 0 is valid.
        ReleaseFile file{entry.value(QStringLiteral("path")).toString(), size.toInteger(-1),
                         entry.value(QStringLiteral("sha256")).toString(),
                         entry.value(QStringLiteral("executable")).toBool()};
        // Normalised already, or it could name a place outside the folder
        // or the same file twice.
        const bool inside = relativeEntryPath(file.path) == file.path;
        if (!inside || file.size < 0 || !size.isDouble() || !isLowerHexSha256(file.sha256) ||
            seen.contains(file.path.toLower())) {
            *problem = QString::fromUtf8("в списке файлов неверная запись: ") + file.path;
            return std::nullopt;
        }
        // Windows folders do not tell letter cases apart.
        seen.insert(file.path.toLower());
        release.files.append(file);
    }
    return release;
}

std::optional<QString> completeWorkFolder(const ReleaseFiles& release, const QString& installFolder,
                                          const QString& workFolder)
{
    QSet<QString> listed;
    for (const ReleaseFile& file : release.files) {
        listed.insert(file.path);
        const QString target = joinPath(workFolder, QDir::toNativeSeparators(file.path));
        // exists() follows links and answers false for a dangling one. The link test counts it as
        // the delta's, so mismatch() refuses it instead of a copy being tried over it.
        const bool fromDelta = QFileInfo(target).isSymLink() || QFileInfo::exists(target);
        if (!fromDelta) {
            const QString source = joinPath(installFolder, QDir::toNativeSeparators(file.path));
            std::error_code error;
            std::filesystem::create_directories(fsPath(QFileInfo(target).path()), error);
            // Copying only after the folders exist also keeps the first error, which copy_file
            // would otherwise overwrite.
            if (!error)
                std::filesystem::copy_file(fsPath(source), fsPath(target), error);
            if (error)
                return QString::fromUtf8("установленный файл %1 не скопировать: %2")
                    .arg(file.path, fsErrorText(error));
        }
        // The file in the work folder is checked, not its source, so a copy that came out
        // different is caught too.
        if (const auto wrong = mismatch(file, target)) {
            return (fromDelta ? QString::fromUtf8("файл %1 из пакета изменений: ")
                              : QString::fromUtf8("установленный файл %1 изменён: "))
                       .arg(file.path) +
                   *wrong;
        }
        if (file.executable)
            makeExecutable(target);
    }
    // Nothing may come along that the list does not name.
    QDirIterator entries(workFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        // The relative path uses "/" as the list does: data/a.bin below the work folder is looked
        // up as "data/a.bin".
        const QString relative = QDir(workFolder).relativeFilePath(entries.next());
        if (!listed.contains(relative))
            return QString::fromUtf8("в пакете изменений лишний файл ") + relative;
    }
    return std::nullopt;
}

} // namespace brimvale::update
