#include "net/stream_download.h"

#include "net/http_client.h"
#include "net/reply_lifetime.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

namespace brimvale::net {
namespace {

// Data the transport may hold for us before it stops reading the socket:
// memory stays bounded when the disk is slower than the network.
constexpr qint64 readBufferSize = 4 * 1024 * 1024;
constexpr qsizetype pieceSize = 1024 * 1024;

using detail::isTransportFailure;

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the signal handlers share with the coroutine; lives in its frame.
struct Transfer {
    QNetworkReply* reply = nullptr;
    HeadHandler onHead;
    PieceHandler onPiece;
    QByteArray buffer;
    bool headTaken = false;
    bool stopped = false;

    void stop()
    {
        stopped = true;
        // Queued: aborting inside readyRead would finish the reply, and so
        // resume the coroutine, in the middle of the handler.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    // The head is taken once its status is known; true while the body may
    // be read. Before the end, a redirect's head is the transport's business:
    // it follows the redirect (or fails with an error of its own).
    bool takeHead(bool final)
    {
        if (headTaken)
            return !stopped;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (!final && isFollowedRedirect(status.toInt())))
            return false;
        headTaken = true;
        StreamHead head;
        head.status = status.toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            head.declaredLength = length.toLongLong();
        if (!onHead(head))
            stop();
        return !stopped;
    }

    void readPieces(bool final = false)
    {
        if (stopped || !takeHead(final))
            return;
        // One buffer for the whole transfer: a fresh allocation per piece
        // costs page faults on every read.
        if (buffer.isEmpty())
            buffer.resize(pieceSize);
        while (!stopped && reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(buffer.data(), buffer.size());
            if (got <= 0)
                return;
            if (!onPiece(QByteArray::fromRawData(buffer.constData(), qsizetype(got))))
                stop();
        }
    }
};

} // namespace

QCoro::Task<StreamResult> streamGet(QUrl url, std::chrono::milliseconds transferTimeout, HeadHandler onHead,
                                    PieceHandler onPiece)
{
    const detail::ManagerHandle manager(new QNetworkAccessManager);
    Transfer transfer;
    transfer.onHead = std::move(onHead);
    transfer.onPiece = std::move(onPiece);
    transfer.reply = manager->get(makeRequest(url, {}, transferTimeout));
    QNetworkReply* reply = transfer.reply;
    const detail::ReplyHandle guard(reply);
    reply->setReadBufferSize(readBufferSize);
    // The handlers point into this frame: the connections end with it, even
    // when the frame is destroyed before the reply finishes.
    QObject frameAlive;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &frameAlive,
                     [&transfer] { transfer.takeHead(false); });
    QObject::connect(reply, &QNetworkReply::readyRead, &frameAlive, [&transfer] { transfer.readPieces(); });

    co_await reply;
    // What is left after the last readyRead, and a head that came with no
    // body; a request that failed before any head has none to take.
    if (transfer.headTaken || !isTransportFailure(reply->error()))
        transfer.readPieces(true);

    StreamResult result;
    if (transfer.stopped) {
        result.end = StreamEnd::Stopped;
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Nobody here aborted it: the transfer timeout did.
        result.error = QString::fromUtf8("no data from the server for %1 s")
                           .arg(double(transferTimeout.count()) / 1000.0);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (!transfer.headTaken) {
        result.error = QString::fromUtf8("the server sent no HTTP status");
    } else {
        result.end = StreamEnd::Completed;
    }
    co_return result;
}

} // namespace brimvale::net
