#include "update/package_download.h"

#include "core/fs_path.h"
#include "core/safe_file.h"
#include "net/request_limits.h"
#include "net/stream_download.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorofuture.h>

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

// What the stream handlers share; used on the worker thread during the
// transfer and on the caller's thread only after it.
struct Sink {
    QFile file;
    ProgressRelay* relay = nullptr;
    qint64 maxBytes = -1;
    qint64 received = 0;
    qint64 total = 0;
    bool statusOk = false;
    bool oversized = false;
    bool opened = false;
    std::optional<QString> fileError; // taken when it happens: close() clears it
    std::optional<platform::Sha256> hash;
    std::optional<platform::FileStamp> stamp;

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
        hash->add({reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(piece.size())});
        relay->push(UpdateProgress{received, total});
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

QCoro::Task<> transfer(QUrl url, std::shared_ptr<Sink> sink,
                       std::shared_ptr<QPromise<net::StreamResult>> promise)
{
    net::StreamResult result;
    // Whatever happens, the caller hears of it: a promise left open would
    // keep the start screen waiting for good.
    try {
        // The task first, then the wait: GCC 12 destroys temporaries of a
        // co_await expression (here the handlers' copies of the sink) twice.
        QCoro::Task<net::StreamResult> streaming = net::streamGet(
            url, net::packageSilence(), [sink](const net::StreamHead& head) { return sink->takeHead(head); },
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

// The transfer on a thread of its own, with its own event loop; the
// future ends with the transfer's result. The thread ends by itself right
// after; an application that quits meanwhile stops it first, so no transfer
// outlives the program's own shutdown.
QFuture<net::StreamResult> transferOnWorker(QUrl url, std::shared_ptr<Sink> sink)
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
        context, [url = std::move(url), sink, promise] { transfer(url, sink, promise); },
        Qt::QueuedConnection);
    thread->start();
    return done;
}

} // namespace

QCoro::Task<DownloadOutcome> downloadPackage(QString url, QString path, StatusCallback onStatus,
                                             ProgressCallback onProgress, qint64 maxBytes,
                                             WrittenPackage* written)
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

    ProgressRelay relay(std::move(onProgress));
    auto sink = std::make_shared<Sink>();
    sink->file.setFileName(path);
    sink->relay = &relay;
    sink->maxBytes = maxBytes;
    sink->hash.emplace();
    // Its own statement, for the same reason as in transfer().
    const QFuture<net::StreamResult> transfer = transferOnWorker(parsed, sink);
    const net::StreamResult result = co_await transfer;
    relay.drain();

    if (result.end == net::StreamEnd::Failed) {
        onStatus(failure + result.error);
        co_return DownloadOutcome::Failed;
    }
    if (!sink->statusOk)
        co_return DownloadOutcome::Failed;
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
