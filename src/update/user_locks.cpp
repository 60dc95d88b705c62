#include "update/user_locks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brimvale::update {

QString userLockFolder()
{
#ifdef Q_OS_WIN
    // The local, not the roaming, application data: a lock must never travel
    // to another machine. Read like APPDATA for the session.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    if (base.isEmpty())
        base = QDir::tempPath();
    // POSIX: the key file's folder, and like it owner-only.
    const QString folder = base + QStringLiteral("/BrimvaleLauncher");
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(base);
#ifdef Q_OS_WIN
        // The local application data belong to the user already.
        QDir().mkdir(folder);
#else
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    }
    return folder;
}

QString updateRunLockPath()
{
    return userLockFolder() + QStringLiteral("/update-run.lock");
}

QString instanceName(const QString& installFolder)
{
    QString folder = QFileInfo(installFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(installFolder).absoluteFilePath());
#ifdef Q_OS_WIN
    // One folder may be spelt in any case there.
    folder = folder.toLower();
#endif
    // The user's lock folder stands for the user: two users never share it,
    // while local server names (Windows pipes) are seen by all of them.
    const QByteArray key = (userLockFolder() + QLatin1Char('\n') + folder).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("instance-") + QString::fromLatin1(hash);
}

} // namespace brimvale::update
