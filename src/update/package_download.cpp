#include "update/package_download.h"

#include "core/fs_path.h"
#include "core/safe_file.h"
#include "net/request_limits.h"
#include "net/stream_download.h"
#include "platform/platform.h"
#include "update/partial_package.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <mutex>
#include <vector>

namespace brimvale::update {
namespace {

// Reports made on the worker, handed to the caller's thread in order. The
// drawing needs no more than one batch a frame; the list holds 16 bytes a
// piece, while the bytes themselves never wait between the threads (the
// worker writes them before it reads more).
class ProgressRelay final : public QObject {
public:
    explicit ProgressRelay(ProgressCallback onProgress) : m_onProgress(std::move(onProgress))
    {
        m_batch.setSingleShot(true);
        m_batch.setTimerType(Qt::PreciseTimer);
        connect(&m_batch, &QTimer::timeout, this, &ProgressRelay::drain);
        m_sinceDrain.start();
    }

    // Worker thread.
    void push(const UpdateProgress& report)
    {
        const std::lock_guard lock(m_mutex);
        m_reports.push_back(report);
        if (m_wakePending)
            return;
        m_wakePending = true;
        QMetaObject::invokeMethod(this, &ProgressRelay::wake, Qt::QueuedConnection);
    }

    // Caller's thread: hands on everything reported so far.
    void drain()
    {
        std::vector<UpdateProgress> reports;
        {
            const std::lock_guard lock(m_mutex);
            reports.swap(m_reports);
            m_wakePending = false;
        }
        m_sinceDrain.restart();
        for (const UpdateProgress& report : reports)
            m_onProgress(report);
    }

private:
    void wake()
    {
        constexpr qint64 frameMs = 16;
        if (!m_batch.isActive())
            m_batch.start(int(qMax<qint64>(0, frameMs - m_sinceDrain.elapsed())));
    }

    ProgressCallback m_onProgress;
    QTimer m_batch;
    QElapsedTimer m_sinceDrain;
    std::mutex m_mutex;
    std::vector<UpdateProgress> m_reports;
    bool m_wakePending = false;
};

// What the stream handlers share across the attempts of one download; used
// on a worker thread during an attempt and on the caller's thread between
// them.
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

QCoro::Task<> transfer(QUrl url, std::shared_ptr<Sink> sink, net::StreamRequest request,
                       std::shared_ptr<QPromise<net::StreamResult>> promise)
{
    net::StreamResult result;
    // Whatever happens, the caller hears of it: a promise left open would
    // keep the start screen waiting for good.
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
    promise->addResult(std::move(result));
    promise->finish();
    QThread::currentThread()->quit();
}

// One attempt on a thread of its own, with its own event loop; the future
// ends with the attempt's result. The thread ends by itself right after; an
// application that quits meanwhile stops it first, so no transfer outlives
// the program's own shutdown.
QFuture<net::StreamResult> transferOnWorker(QUrl url, std::shared_ptr<Sink> sink, net::StreamRequest request)
{
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("package download"));
    auto* context = new QObject;
    context->moveToThread(thread);
    // finished() comes from the thread itself, which then still deletes what
    // was handed to deleteLater there.
    QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread, [thread] {
            thread->quit();
            thread->wait();
        });
    }
    auto promise = std::make_shared<QPromise<net::StreamResult>>();
    promise->start();
    QFuture<net::StreamResult> done = promise->future();
    QMetaObject::invokeMethod(
        context, [url = std::move(url), sink, request, promise] { transfer(url, sink, request, promise); },
        Qt::QueuedConnection);
    thread->start();
    return done;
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
        const QFuture<net::StreamResult> attempted = transferOnWorker(parsed, sink, sink->nextRequest());
        result = co_await attempted;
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
