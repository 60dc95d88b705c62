/*
 * Makes writes fail on demand by one of two means, chosen when the object is built. The
 * constructor tries a tmpfs only if enterPrivateMounts() has already succeeded in this process,
 * and m_mounted then steers the later calls: fill() either uses up the free blocks with a filler
 * file or lowers the file size limit, and release() undoes whichever was done. While m_full is
 * false, release() does nothing.
 */
#include "full_disk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brimvale::test {
namespace {

bool& privateMounts()
{
    static bool entered = false;
    return entered;
}

constexpr const char* tmpfsSize = "size=1m";

} // namespace

void FullDisk::enterPrivateMounts()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    // Without this, a mount made here could show up outside the test.
    privateMounts() = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

FullDisk::FullDisk() : m_folder(QDir::tempPath() + QStringLiteral("/full-disk-XXXXXX"))
{
    if (!m_folder.isValid())
        qFatal("FullDisk: no temporary folder");
    // The mount lives in this process's own namespace: it goes when the
    // process does, however the test ends.
    m_mounted = privateMounts() &&
                ::mount("brimvale-test", QFile::encodeName(path()).constData(), "tmpfs", 0, tmpfsSize) == 0;
}

FullDisk::~FullDisk()
{
    // Comes first because a lowered size limit belongs to the whole process and would outlive this
    // object.
    release();
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

QString FullDisk::how() const
{
    return m_mounted ? QStringLiteral("a full tmpfs (%1)").arg(QLatin1String(tmpfsSize))
                     : QStringLiteral("the file size limit (no rights to mount a tmpfs)");
}

QString FullDisk::reason() const
{
    return QString::fromLocal8Bit(std::strerror(m_mounted ? ENOSPC : EFBIG));
}

void FullDisk::fill(qint64 room)
{
    // Without this, a second fill() would save the already lowered limit as the one to restore.
    release();
    m_full = true;
    if (!m_mounted) {
        ::getrlimit(RLIMIT_FSIZE, &m_savedLimit);
        std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a dead process
        // Only the soft limit drops: with the hard one kept, release() can raise it again without
        // privileges.
        const rlimit limit{rlim_t(room), m_savedLimit.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            qFatal("FullDisk: setrlimit: %s", std::strerror(errno));
        return;
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path()).constData(), &fs) != 0)
        qFatal("FullDisk: statvfs: %s", std::strerror(errno));
    const qint64 block = qint64(fs.f_frsize);
    // With 4096-byte blocks, room 1 keeps 4096 bytes and room 0 keeps none. If keep exceeds what
    // is free, left goes negative and the filler stays empty.
    const qint64 keep = (room + block - 1) / block * block;
    qint64 left = qint64(fs.f_bavail) * block - keep;
    m_filler = path() + QStringLiteral("/.filler");
    QFile filler(m_filler);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        qFatal("FullDisk: cannot create the filler");
    const QByteArray zeros(64 * 1024, '\0');
    while (left > 0) {
        const qint64 written = filler.write(zeros.constData(), qMin(left, qint64(zeros.size())));
        if (written <= 0)
            qFatal("FullDisk: the filler stopped short: %s", qPrintable(filler.errorString()));
        left -= written;
    }
}

void FullDisk::release()
{
    if (!m_full)
        return;
    m_full = false;
    if (m_mounted)
        QFile::remove(m_filler);
    else
        ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
}

} // namespace brimvale::test
