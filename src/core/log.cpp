/*
 * Encodes text as UTF-8 and writes it through one flushing helper, and awaits guarded tasks so
 * that whatever they throw ends up on standard error.
 */
#include "core/log.h"

#include "platform/platform.h"

#include <cstdio>
#include <exception>

namespace brimvale {
namespace {
void writeFlushed(std::FILE* stream, const QByteArray& bytes)
{
    // A static initialiser runs once, so the platform call precedes the first byte written to
    // either stream.
    static const bool binary = (platform::useBinaryStandardOutput(), true);
    Q_UNUSED(binary);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void logLine(const QString& line)
{
    writeFlushed(stdout, line.toUtf8() + '\n');
}

void reportUnhandled(const QString& where, const QString& message)
{
    // The two-argument arg() fills both markers in one pass: a "%2" inside `where` stays plain
    // text.
    const QByteArray bytes = QStringLiteral("Unhandled error in %1: %2\n").arg(where, message).toUtf8();
    writeFlushed(stderr, bytes);
}

namespace detail {
// Both parameters are taken by value: the coroutine may still be suspended when the caller's
// string is gone.
QCoro::Task<> guarded(QCoro::Task<> task, QString where)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        reportUnhandled(where, QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnhandled(where, QStringLiteral("unknown error"));
    }
}
} // namespace detail

} // namespace brimvale
