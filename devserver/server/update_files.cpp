/*
 * Maps the data folder to the manifest and package paths, and gives out a package path only after
 * checking first the name's text and then the file it leads to.
 */
#include "update_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace brimvale::devserver {

UpdateFiles::UpdateFiles(const QString& dataDir)
    : m_updatesDir(dataDir + "/updates"), m_packagesDir(dataDir + "/updates/packages")
{
}

bool UpdateFiles::ensureFolders() const
{
    // mkpath makes missing parents as well, so this call also creates updates/.
    if (QDir().mkpath(m_packagesDir))
        return true;
    QTextStream(stderr) << "brimvale-devserver: cannot create " << m_packagesDir << Qt::endl;
    return false;
}

QString UpdateFiles::manifestFile() const
{
    return m_updatesDir + "/version.json";
}

bool UpdateFiles::isPlainFileName(const QString& name)
{
    // The ".." test matches anywhere: "app..zip" is refused, while "app-1.2.zip" passes.
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains("..") &&
           !name.contains(QChar(0)) && name != ".";
}

std::optional<QString> UpdateFiles::packageFile(const QString& name) const
{
    if (!isPlainFileName(name))
        return std::nullopt;
    const QFileInfo info(m_packagesDir + '/' + name);
    if (!info.isFile())
        return std::nullopt;
    // A symbolic link in the folder must not lead the way out of it.
    const QString folder = QFileInfo(m_packagesDir).canonicalFilePath();
    // Without the added slash, a link into a sibling folder such as packages-old would match the
    // prefix too.
    if (!info.canonicalFilePath().startsWith(folder + '/'))
        return std::nullopt;
    return info.filePath();
}

} // namespace brimvale::devserver
