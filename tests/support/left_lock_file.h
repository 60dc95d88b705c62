// A lock file as an earlier launcher left it: its process id, its program's
// name and its host's name, a line each. Such a file names no live holder:
// it came with a roaming or restored profile from another machine, or its
// process id went, after a restart, to a live process of the same name.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtTest>

namespace brimvale::test {

// The host line a launcher of this machine wrote.
inline QString thisHost()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

// Leaves such a file at `path`, naming this live test process on `host`.
inline void leaveLockFile(const QString& path, const QString& host)
{
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                            host.toUtf8() + '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot leave the lock file %s", qPrintable(path));
}

} // namespace brimvale::test
