#include "update/package_download.h"

#include "core/fs_path.h"
#include "core/safe_file.h"
#include "net/request_limits.h"
#include "net/stream_download.h"
#include "platform/platform.h"
#include "update/partial_package.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <vector>

namespace brimvale::update {
namespace {

// Reports handed on in order, at most one batch a frame: the stack may hand
// over many small pieces a frame, and the drawing needs no more.
class ProgressRelay final : public QObject {
public:
    explicit ProgressRelay(ProgressCallback onProgress) : m_onProgress(std::move(onProgress))
    {
        m_batch.setSingleShot(true);
        m_batch.setTimerType(Qt::PreciseTimer);
        connect(&m_batch, &QTimer::timeout, this, &ProgressRelay::drain);
        m_sinceDrain.start();
    }

    void push(const UpdateProgress& report)
    {
        m_reports.push_back(report);
        constexpr qint64 frameMs = 16;
        if (!m_batch.isActive())
            m_batch.start(int(qMax<qint64>(0, frameMs - m_sinceDrain.elapsed())));
    }

    // Hands on everything reported so far.
    void drain()
    {
        m_batch.stop();
        std::vector<UpdateProgress> reports;
        reports.swap(m_reports);
        m_sinceDrain.restart();
        for (const UpdateProgress& report : reports)
            m_onProgress(report);
    }

private:
    ProgressCallback m_onProgress;
    QTimer m_batch;
    QElapsedTimer m_sinceDrain;
    std::vector<UpdateProgress> m_reports;
};

// What the stream handlers share across the attempts of one download.
struct Sink {
    QFile file;
    ProgressRelay* relay = nullptr;
    PartialPackage identity; // the signed package this file is to become
    qint64 received = 0;     // bytes in the file, all of them hashed
    qint64 total = 0;
    qint64 from = 0;      // where the current attempt asked to start
    QByteArray validator; // the server's, from the answer that began the file
    bool statusOk = false;
    bool oversized = false;
    bool opened = false;
    std::optional<QString> fileError; // taken when it happens: close() clears it
    std::optional<platform::Sha256> hash;
    std::optional<platform::FileStamp> stamp;

    net::StreamRequest nextRequest()
    {
        net::StreamRequest request{net::packageSilence(), net::packageFloor(), 0, {}};
        if (received > 0) {
            request.from = received;
            request.ifRange = validator;
        }
        from = request.from;
        statusOk = false;
        return request;
    }

    // The rest of the file, as asked for: the same package from the byte
    // where the file ends.
    bool continues(const net::StreamHead& head) const
    {
        return from > 0 && head.status == 206 && head.range.first == from &&
               (identity.size < 0 ? head.range.complete != 0 : head.range.complete == identity.size) &&
               (validator.isEmpty() || head.validator.isEmpty() || head.validator == validator);
    }

    bool takeHead(const net::StreamHead& head)
    {
        const bool resumed = continues(head);
        if (!resumed && head.status != 200)
            return false;
        statusOk = true;
        if (resumed) {
            total = head.range.complete > 0 ? head.range.complete : 0;
        } else {
            // The whole body anew: what the file held is no part of it.
            received = 0;
            hash.emplace();
            validator = head.validator;
            total = head.declaredLength > 0 ? head.declaredLength : 0;
        }
        if (!openFile(resumed))
            return false;
        if (!resumed && !identity.version.isEmpty()) {
            try {
                writePartialNote(partialNotePath(file.fileName()),
                                 {identity.version, identity.sha256, identity.size, validator});
            } catch (const std::exception& error) {
                fileError = QString::fromUtf8(error.what());
                return false;
            }
        }
        return true;
    }

    // Unbuffered: a buffered write "succeeds" and its failure surfaces only
    // later, without its reason.
    bool openFile(bool resumed)
    {
        if (resumed && !QFile::resize(file.fileName(), received)) {
            fileError = file.fileName() + QString::fromUtf8(": не удалось продолжить файл");
            return false;
        }
        const QIODevice::OpenMode mode = resumed ? QIODevice::Append : QIODevice::Truncate;
        if (!file.open(QIODevice::WriteOnly | mode | QIODevice::Unbuffered)) {
            fileError = file.errorString();
            return false;
        }
        opened = true;
        return true;
    }

    bool takePiece(const QByteArray& piece)
    {
        if (identity.size >= 0 && received + piece.size() > identity.size) {
            oversized = true;
            return false;
        }
        fileError = writeAll(file, piece.constData(), piece.size());
        if (fileError)
            return false;
        received += piece.size();
        hash->add({reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(piece.size())});
        relay->push(UpdateProgress{received, total, qMax<qint64>(identity.size, 0)});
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
        stamp = platform::fileStamp(fsPath(file.fileName()));
    }
};

// One attempt. Qt's stack reads the socket and decrypts on a thread of its
// own; here each batch it hands over (up to 1 MiB) is written and hashed,
// about a millisecond's work, so the window keeps drawing between batches.
QCoro::Task<net::StreamResult> transfer(QUrl url, std::shared_ptr<Sink> sink, net::StreamRequest request)
{
    net::StreamResult result;
    try {
        // The task first, then the wait: GCC 12 destroys temporaries of a
        // co_await expression (here the handlers' copies of the sink) twice.
        QCoro::Task<net::StreamResult> streaming = net::streamGet(
            url, request, [sink](const net::StreamHead& head) { return sink->takeHead(head); },
            [sink](const QByteArray& piece) { return sink->takePiece(piece); });
        result = co_await std::move(streaming);
    } catch (const std::exception& error) {
        result.end = net::StreamEnd::Failed;
        result.error = QString::fromUtf8(error.what());
    }
    sink->close();
    co_return result;
}

// Off the UI thread: a file left by an earlier start for the same signed
// package is read once, so the digest covers it.
void takeEarlierBytes(std::shared_ptr<Sink> sink)
{
    sink->received = takeKeptBytes(sink->file.fileName(), sink->identity, *sink->hash, &sink->validator);
    if (sink->received == 0)
        sink->hash.emplace();
    else
        sink->opened = true;
}

bool worthAnotherAttempt(const net::StreamResult& result, const Sink& sink)
{
    return result.end == net::StreamEnd::Failed && result.retryable && !sink.fileError && !sink.oversized;
}

QString retryText(const QString& error, int attempt, std::chrono::milliseconds pause, qint64 kept)
{
    QString text = QString::fromUtf8("🔁 Скачивание прервано (%1): попытка %2 из %3 через %4 с")
                       .arg(error)
                       .arg(attempt)
                       .arg(net::limits::packageAttempts)
                       .arg(double(pause.count()) / 1000.0);
    if (kept > 0)
        text += QString::fromUtf8(", продолжим с %1 байт").arg(kept);
    return text;
}

} // namespace

QCoro::Task<DownloadOutcome> downloadPackage(PackageRequest request, StatusCallback onStatus,
                                             ProgressCallback onProgress, WrittenPackage* written)
{
    // An empty URL has no scheme, so it is refused like http, in silence.
    if (request.url.isEmpty())
        co_return DownloadOutcome::Failed;
    const QString failure = QString::fromUtf8("❌ Ошибка скачивания: ");
    const QUrl parsed(request.url);
    if (!parsed.isValid()) {
        onStatus(failure + parsed.errorString());
        co_return DownloadOutcome::Failed;
    }
    if (parsed.scheme().compare(QString::fromUtf8("https"), Qt::CaseInsensitive) != 0)
        co_return DownloadOutcome::Failed;

    ProgressRelay relay(std::move(onProgress));
    auto sink = std::make_shared<Sink>();
    sink->file.setFileName(request.path);
    sink->relay = &relay;
    sink->identity = {request.version, request.sha256, request.size, {}};
    sink->hash.emplace();
    const QFuture<void> earlier = QtConcurrent::run(takeEarlierBytes, sink);
    co_await earlier;

    net::StreamResult result;
    for (int attempt = 1; attempt <= net::limits::packageAttempts; ++attempt) {
        if (attempt > 1) {
            const std::chrono::milliseconds pause = net::packageRetryPause(attempt);
            onStatus(retryText(result.error, attempt, pause, sink->received));
            QCoro::Task<> sleeping = QCoro::sleepFor(pause);
            co_await std::move(sleeping);
        }
        // Its own statement, for the same reason as in transfer().
        QCoro::Task<net::StreamResult> attempted = transfer(parsed, sink, sink->nextRequest());
        result = co_await std::move(attempted);
        relay.drain();
        if (result.end == net::StreamEnd::Stopped && !sink->statusOk && sink->from > 0) {
            // The rest was not given as asked (another part, another file, a
            // refusal): the next attempt fetches the whole file anew.
            sink->received = 0;
            sink->validator.clear();
            result = net::StreamResult{net::StreamEnd::Failed,
                                       QString::fromUtf8("the server did not continue the file"), true};
        }
        if (!worthAnotherAttempt(result, *sink))
            break;
    }

    const QString note = partialNotePath(request.path);
    if (result.end == net::StreamEnd::Failed && !sink->fileError) {
        // What arrived stays with its note for the next start.
        onStatus(failure + result.error);
        co_return DownloadOutcome::Failed;
    }
    if (!sink->statusOk)
        co_return DownloadOutcome::Failed;
    QFile::remove(note);
    if (sink->oversized)
        co_return DownloadOutcome::Oversized;
    if (sink->fileError) {
        // A package that could not be written whole is of no use, and on a
        // full disk it is what keeps the disk full. A file that never opened
        // was not touched and stays.
        if (sink->opened)
            sink->file.remove();
        onStatus(failure + *sink->fileError);
        co_return DownloadOutcome::Failed;
    }
    if (written) {
        const std::array<std::uint8_t, 32> digest = sink->hash->finish();
        written->bytes = sink->received;
        written->stamp = sink->stamp;
        written->sha256 =
            QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex();
    }
    co_return DownloadOutcome::Done;
}

} // namespace brimvale::update
