/*
 * Turns the path of the running executable into the file and folder paths an update works with.
 * The executable's folder is the root: the update folder hangs off it, and the package, work
 * folder and script hang off the update folder, so forExecutable fills the fields in that order.
 * Nothing here creates or changes a file; only scriptLeftovers looks at the disk.
 */
#include "update/install_paths.h"

#include "platform/platform.h"
#include "update/layout_names.h"

#include <QDir>
#include <QFileInfo>

namespace brimvale::update {

QString executableFilePath()
{
    // Going through UTF-8 keeps non-ASCII folder names intact whatever the narrow encoding of the
    // system; the cast is needed because char8_t is a type of its own.
    const std::u8string utf8 = platform::executablePath().u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
}

QString joinPath(const QString& left, const QString& right)
{
    const QChar separator = QDir::separator();
    if (left.endsWith(separator))
        return left + right;
    return left + separator + right;
}

InstallLayout InstallLayout::forExecutable(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    InstallLayout layout;
    // Converted before any join, because Qt answers with "/" and joinPath looks for the native
    // separator.
    layout.installFolder = QDir::toNativeSeparators(exe.absolutePath());
    layout.exeFileName = exe.fileName();
    layout.updateFolder = joinPath(layout.installFolder, QLatin1String(names::updateFolder));
    layout.packageFile = joinPath(layout.updateFolder, QLatin1String(names::packageFile));
    layout.workFolder = joinPath(layout.updateFolder, QLatin1String(names::workFolder));
#ifdef Q_OS_WIN
    layout.scriptFile = joinPath(layout.updateFolder, QLatin1String(names::cmdScript));
#else
    layout.scriptFile = joinPath(layout.updateFolder, QLatin1String(names::shScript));
#endif
    layout.recordFile = joinPath(layout.installFolder, QLatin1String(names::recordFile));
    return layout;
}

QStringList InstallLayout::scriptLeftovers() const
{
    // The names the swap scripts use (swap_script.cpp, posix_swap_script.cpp).
#ifdef Q_OS_WIN
    QStringList files{joinPath(updateFolder, exeFileName + QStringLiteral(".new")),
                      joinPath(updateFolder, QLatin1String(names::runScript))};
#else
    QStringList files{joinPath(updateFolder, QStringLiteral(".swap-launcher")),
                      joinPath(updateFolder, QStringLiteral(".swap-modes")),
                      joinPath(updateFolder, QStringLiteral(".swap-modes.new")),
                      joinPath(updateFolder, QStringLiteral(".swap-started"))};
#endif
    // Whole-file writes go through ".<name>.<number>.tmp" beside the target.
    const QString script = QFileInfo(scriptFile).fileName();
    const QDir folder(updateFolder);
    // Hidden is needed because names with a leading dot are hidden on Unix. A missing folder gives
    // an empty list, leaving just the fixed names.
    for (const QString& name : folder.entryList({QLatin1Char('.') + script + QStringLiteral(".*.tmp")},
                                                QDir::Files | QDir::Hidden | QDir::System))
        files << joinPath(updateFolder, name);
    return files;
}

} // namespace brimvale::update
