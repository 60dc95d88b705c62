// Diagnostics: one UTF-8 line per message on standard output, flushed at
// once, and the fire-and-forget helper for coroutines. Standard error takes
// only the unhandled-error line: a fault of ours, kept apart from the run's
// own lines.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace brimvale {

// Writes one line to standard output and flushes it.
void logLine(const QString& line);

// Writes "Unhandled error in <where>: <message>" to standard error for an
// error that escaped a handler; the process goes on.
void reportUnhandled(const QString& where, const QString& message);

namespace detail {
QCoro::Task<> guarded(QCoro::Task<> task, QString where);
}

// Starts a coroutine without waiting for it. An exception that escapes it
// would otherwise vanish with the dropped task, so it is reported instead.
inline void fireAndForget(QCoro::Task<> task, const QString& where)
{
    detail::guarded(std::move(task), where);
}

} // namespace brimvale
