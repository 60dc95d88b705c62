#include "update/package_download.h"

#include "net/stream_download.h"

#include <QFile>
#include <QUrl>

#include <chrono>

namespace brimvale::update {
namespace {

// A silent server must not hold the installation forever.
constexpr std::chrono::seconds transferTimeout{30};

// What the stream handlers share with the coroutine; lives in its frame.
struct Sink {
    QFile file;
    ProgressCallback onProgress;
    qint64 maxBytes = -1;
    qint64 received = 0;
    qint64 total = 0;
    bool statusOk = false;
    bool oversized = false;
    bool fileFailed = false;

    bool takeHead(const net::StreamHead& head)
    {
        if (head.status != 200)
            return false;
        statusOk = true;
        total = head.declaredLength > 0 ? head.declaredLength : 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fileFailed = true;
            return false;
        }
        return true;
    }

    bool takePiece(const QByteArray& piece)
    {
        received += piece.size();
        if (maxBytes >= 0 && received > maxBytes) {
            oversized = true;
            return false;
        }
        if (file.write(piece) != piece.size()) {
            fileFailed = true;
            return false;
        }
        onProgress(UpdateProgress{received, total});
        return true;
    }

    // Everything handed to the file is written and the file closed.
    bool close()
    {
        if (!file.isOpen())
            return true;
        const bool flushed = file.flush();
        file.close();
        return flushed && file.error() == QFileDevice::NoError;
    }
};

} // namespace

QCoro::Task<DownloadOutcome> downloadPackage(QString url, QString path, StatusCallback onStatus,
                                             ProgressCallback onProgress, qint64 maxBytes)
{
    // An empty URL has no scheme, so it is refused like http, in silence.
    if (url.isEmpty())
        co_return DownloadOutcome::Failed;
    const QString failure = QString::fromUtf8("❌ Ошибка скачивания: ");
    const QUrl parsed(url);
    if (!parsed.isValid()) {
        onStatus(failure + parsed.errorString());
        co_return DownloadOutcome::Failed;
    }
    if (parsed.scheme().compare(QString::fromUtf8("https"), Qt::CaseInsensitive) != 0)
        co_return DownloadOutcome::Failed;

    Sink sink;
    sink.file.setFileName(path);
    sink.onProgress = std::move(onProgress);
    sink.maxBytes = maxBytes;
    const net::StreamResult result = co_await net::streamGet(
        parsed, transferTimeout, [&sink](const net::StreamHead& head) { return sink.takeHead(head); },
        [&sink](const QByteArray& piece) { return sink.takePiece(piece); });
    const bool closed = sink.close();

    if (result.end == net::StreamEnd::Failed) {
        onStatus(failure + result.error);
        co_return DownloadOutcome::Failed;
    }
    if (!sink.statusOk)
        co_return DownloadOutcome::Failed;
    if (sink.oversized)
        co_return DownloadOutcome::Oversized;
    if (sink.fileFailed || !closed) {
        onStatus(failure + sink.file.errorString());
        co_return DownloadOutcome::Failed;
    }
    co_return DownloadOutcome::Done;
}

} // namespace brimvale::update
