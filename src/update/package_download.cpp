#include "update/package_download.h"

#include "core/safe_file.h"
#include "net/request_limits.h"
#include "net/stream_download.h"

#include <QFile>
#include <QUrl>

namespace brimvale::update {
namespace {

// What the stream handlers share with the coroutine; lives in its frame.
struct Sink {
    QFile file;
    ProgressCallback onProgress;
    qint64 maxBytes = -1;
    qint64 received = 0;
    qint64 total = 0;
    bool statusOk = false;
    bool oversized = false;
    bool opened = false;
    std::optional<QString> fileError; // taken when it happens: close() clears it

    bool takeHead(const net::StreamHead& head)
    {
        if (head.status != 200)
            return false;
        statusOk = true;
        total = head.declaredLength > 0 ? head.declaredLength : 0;
        // Unbuffered: a buffered write "succeeds" and its failure surfaces
        // only later, without its reason.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fileError = file.errorString();
            return false;
        }
        opened = true;
        return true;
    }

    bool takePiece(const QByteArray& piece)
    {
        received += piece.size();
        if (maxBytes >= 0 && received > maxBytes) {
            oversized = true;
            return false;
        }
        fileError = writeAll(file, piece.constData(), piece.size());
        if (fileError)
            return false;
        onProgress(UpdateProgress{received, total});
        return true;
    }

    // Everything handed to the file is written and the file closed.
    void close()
    {
        if (!file.isOpen())
            return;
        if (!file.flush() && !fileError)
            fileError = file.errorString();
        file.close();
        if (file.error() != QFileDevice::NoError && !fileError)
            fileError = file.errorString();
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
        parsed, net::packageSilence(), [&sink](const net::StreamHead& head) { return sink.takeHead(head); },
        [&sink](const QByteArray& piece) { return sink.takePiece(piece); });
    sink.close();

    if (result.end == net::StreamEnd::Failed) {
        onStatus(failure + result.error);
        co_return DownloadOutcome::Failed;
    }
    if (!sink.statusOk)
        co_return DownloadOutcome::Failed;
    if (sink.oversized)
        co_return DownloadOutcome::Oversized;
    if (sink.fileError) {
        // A package that could not be written whole is of no use, and on a
        // full disk it is what keeps the disk full. A file that never opened
        // was not touched and stays.
        if (sink.opened)
            sink.file.remove();
        onStatus(failure + *sink.fileError);
        co_return DownloadOutcome::Failed;
    }
    co_return DownloadOutcome::Done;
}

} // namespace brimvale::update
