/*
 * Reads the kernel's figures afresh from /proc/self/status on each query, and gives -1 when the
 * file cannot be opened or lacks the field.
 */
#include "process_memory.h"

#include <QFile>

namespace brimvale::bench {
namespace {

qint64 statusField(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The added colon ties the match to the whole field name; a value of 1234 kB comes back as
        // 1234 * 1024 = 1263616 bytes.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

qint64 ProcessMemory::residentBytes()
{
    return statusField("VmRSS");
}

qint64 ProcessMemory::peakBytes()
{
    return statusField("VmHWM");
}

void ProcessMemory::resetPeak()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace brimvale::bench
