// Paths derived from the running executable's own path.
#pragma once

#include <QString>
#include <QStringList>

namespace brimvale::update {

// Full path of the running executable as the OS reports it (native separators).
QString executableFilePath();

// Joins with the platform separator; a left part that already ends in one
// (a drive or file-system root) gets no second.
QString joinPath(const QString& left, const QString& right);

// Everything an installation touches, from the executable's full path.
struct InstallLayout {
    QString installFolder;
    QString exeFileName;
    QString updateFolder; // "update" beside the executable
    QString packageFile;  // update/launcher-update.zip
    QString workFolder;   // update/launcher_update_work
    QString scriptFile;   // update/swap_update.cmd (POSIX: swap_update.sh)
    QString recordFile;   // last_update.txt beside the executable

    static InstallLayout forExecutable(const QString& executablePath);

    // What belongs to one run of the swap script besides the script itself:
    // the files it keeps beside itself while it runs, and the temporary
    // files that an interrupted write of the script leaves.
    QStringList scriptLeftovers() const;
};

} // namespace brimvale::update
