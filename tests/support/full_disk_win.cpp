#include "full_disk.h"

#include <QDir>
#include <QFile>

#include <system_error>
#include <windows.h>

namespace brimvale::test {
namespace {

// A folder on a disk of its own: filling the system's temporary disk would
// hurt everything else that runs.
QString smallDisk()
{
    const QString root = qEnvironmentVariable("BRIMVALE_TEST_FULL_DISK");
    if (root.isEmpty() || !QDir(root).exists())
        qFatal("FullDisk: BRIMVALE_TEST_FULL_DISK must name a folder on a small disk of its own "
               "(tests/windows/qt/run-qt-tests.sh makes one); it is \"%s\"",
               qPrintable(root));
    return QDir::fromNativeSeparators(root);
}

qint64 clusterSize(const QString& folder)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    const QString root = QDir::toNativeSeparators(folder.left(3));
    if (!GetDiskFreeSpaceW(reinterpret_cast<const wchar_t*>(root.utf16()), &sectorsPerCluster,
                           &bytesPerSector, &freeClusters, &clusters))
        qFatal("FullDisk: GetDiskFreeSpace(%s) failed", qPrintable(root));
    return qint64(sectorsPerCluster) * bytesPerSector;
}

// Writes `size` bytes of zeros, or as many as the disk takes when negative.
// Answers how many went in.
qint64 writeFiller(const QString& path, qint64 size)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        qFatal("FullDisk: cannot create the filler");
    const QByteArray zeros(64 * 1024, '\0');
    qint64 total = 0;
    qint64 chunk = zeros.size();
    while (chunk > 0 && (size < 0 || total < size)) {
        const qint64 written = filler.write(zeros.constData(), size < 0 ? chunk : qMin(chunk, size - total));
        if (written > 0)
            total += written;
        else if (size < 0)
            chunk /= 2;
        else
            qFatal("FullDisk: the filler stopped short: %s", qPrintable(filler.errorString()));
    }
    return total;
}

} // namespace

void FullDisk::enterPrivateMounts() {}

FullDisk::FullDisk() : m_folder(smallDisk() + QStringLiteral("/full-disk-XXXXXX"))
{
    if (!m_folder.isValid())
        qFatal("FullDisk: no folder on the small disk");
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    release();
}

QString FullDisk::how() const
{
    return QStringLiteral("a full small disk at %1").arg(qEnvironmentVariable("BRIMVALE_TEST_FULL_DISK"));
}

// Worded the way core/safe_file reports a refused write.
QString FullDisk::reason() const
{
    return QString::fromLocal8Bit(std::system_category().message(ERROR_DISK_FULL)).trimmed();
}

// The filler takes all free clusters but `room`, rounded up to whole ones:
// first all the disk takes (what the system says is free is no measure under
// Wine), then that less `room`.
void FullDisk::fill(qint64 room)
{
    release();
    m_full = true;
    m_filler = path() + QStringLiteral("/.filler");
    const qint64 block = clusterSize(path());
    const qint64 keep = (room + block - 1) / block * block;
    const qint64 all = writeFiller(m_filler, -1);
    writeFiller(m_filler, qMax<qint64>(0, all - keep));
}

void FullDisk::release()
{
    if (!m_full)
        return;
    m_full = false;
    QFile::remove(m_filler);
}

} // namespace brimvale::test
