#include "core/log.h"

#include <cstdio>
#include <exception>

namespace brimvale {

void logLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void reportUnhandled(const QString& where, const QString& message)
{
    const QByteArray bytes =
        QStringLiteral("Unhandled error in %1: %2\n").arg(where, message).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

namespace detail {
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
}  // namespace detail

}  // namespace brimvale
