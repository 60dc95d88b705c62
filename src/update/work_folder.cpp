#include "update/work_folder.h"

#include "core/fs_path.h"
#include "update/package_verification.h"
#include "update/zip_extractor.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace brimvale::update {
namespace {

// Whatever an earlier run left goes, links included (they are removed, never
// followed), so the folder holds only this package's entries afterwards.
std::optional<QString> recreateFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(fsPath(path), error);
    if (!error)
        std::filesystem::create_directories(fsPath(path), error);
    if (error)
        return path + QString::fromUtf8(": ") + fsErrorText(error);
    return std::nullopt;
}

} // namespace

std::optional<QString> downloadedFileProblem(QString path, qint64 size, QString sha256,
                                             WrittenPackage written)
{
    return downloadedPackageProblem(path, size, sha256, written.bytes, written.sha256, written.stamp);
}

std::optional<QString> unpackIntoWorkFolder(InstallLayout layout, QString archive)
{
    for (const QString& file : QStringList{layout.scriptFile} + layout.scriptLeftovers()) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            return file + QString::fromUtf8(": не удалось удалить");
    }
    if (auto problem = recreateFolder(layout.workFolder))
        return problem;
    bool writeFailed = false;
    std::optional<QString> problem = ZipExtractor::extract(archive, layout.workFolder, &writeFailed);
    // Half a work folder is of no use, and on a full disk it is what keeps
    // the disk full. A damaged archive leaves what it unpacked, as before.
    if (problem && writeFailed) {
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(layout.workFolder), ignored);
    }
    return problem;
}

} // namespace brimvale::update
