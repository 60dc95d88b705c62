#include "net/stream_download.h"

#include "net/http_client.h"
#include "net/reply_lifetime.h"
#include "net/transport_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace brimvale::net {
namespace {

// What the stack may hold for us before it stops reading from the network:
// a disk slower than the network holds the server back instead of filling
// the memory. One buffer of that size takes each batch.
constexpr qint64 readBufferSize = 1024 * 1024;

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

QByteArray validatorOf(const QNetworkReply& reply)
{
    const QByteArray etag = reply.rawHeader("ETag").trimmed();
    // A weak tag may not be used with If-Range.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply.rawHeader("Last-Modified").trimmed();
}

// Reads a reply's body into the handlers as it arrives and keeps the rate
// floor; ends the reply itself when a handler or the floor says so.
class Reader final : public QObject {
public:
    Reader(QNetworkReply* reply, const StreamRequest& request, HeadHandler onHead, PieceHandler onPiece)
        : m_reply(reply), m_request(request), m_onHead(std::move(onHead)), m_onPiece(std::move(onPiece)),
          m_buffer(readBufferSize, Qt::Uninitialized)
    {
        connect(reply, &QNetworkReply::readyRead, this, &Reader::drain);
        if (request.floor.minBytes > 0 && request.floor.window.count() > 0) {
            connect(&m_floor, &QTimer::timeout, this, &Reader::checkFloor);
            m_floor.start(request.floor.window);
        }
    }

    // Once the reply has finished.
    StreamResult finish()
    {
        m_floor.stop();
        // What arrived before a cut is kept too: it need not be fetched again.
        drain();
        if (m_ended)
            return m_result;
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::OperationCanceledError) // nobody here aborted it: the silence did
            return failed(silenceText(m_request.silence), true);
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (detail::isTransportFailure(error) || !status.isValid())
            return failed(transportErrorText(*m_reply), isWorthRetrying(error));
        if (!m_headTaken)
            takeHead();
        return m_ended ? m_result : StreamResult{StreamEnd::Completed, {}, false};
    }

private:
    void drain()
    {
        while (!m_ended && m_reply->bytesAvailable() > 0) {
            if (!m_headTaken && !takeHead())
                return;
            const qint64 got = m_reply->read(m_buffer.data(), m_buffer.size());
            if (got <= 0)
                return;
            m_sinceCheck += got;
            if (!m_onPiece(QByteArray::fromRawData(m_buffer.constData(), qsizetype(got))))
                end(StreamResult{StreamEnd::Stopped, {}, false});
        }
    }

    bool takeHead()
    {
        m_headTaken = true;
        StreamHead head;
        head.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        head.declaredLength = length.isValid() ? length.toLongLong() : -1;
        head.range = parseContentRange(m_reply->rawHeader("Content-Range"));
        head.validator = validatorOf(*m_reply);
        if (m_onHead(head))
            return true;
        end(StreamResult{StreamEnd::Stopped, {}, false});
        return false;
    }

    void checkFloor()
    {
        if (m_sinceCheck < m_request.floor.minBytes)
            end(failed(QString::fromUtf8("the server sent %1 bytes in %2 s, too slow to go on")
                           .arg(m_sinceCheck)
                           .arg(seconds(m_request.floor.window)),
                       true));
        m_sinceCheck = 0;
    }

    static StreamResult failed(const QString& error, bool retryable)
    {
        return StreamResult{StreamEnd::Failed, error, retryable};
    }

    void end(StreamResult result)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_result = std::move(result);
        m_floor.stop();
        disconnect(m_reply, nullptr, this, nullptr);
        // Queued: aborting inside the reply's own signal would finish it, and
        // so resume the waiting coroutine, in the middle of that handler.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply* m_reply;
    StreamRequest m_request;
    HeadHandler m_onHead;
    PieceHandler m_onPiece;
    QByteArray m_buffer;
    QTimer m_floor;
    qint64 m_sinceCheck = 0;
    bool m_headTaken = false;
    bool m_ended = false;
    StreamResult m_result;
};

} // namespace

ContentRange parseContentRange(const QByteArray& value)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return {};
    ContentRange range{match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                       match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong()};
    if (range.last < range.first || (range.complete >= 0 && range.last >= range.complete))
        return {};
    return range;
}

QCoro::Task<StreamResult> streamGet(QUrl url, StreamRequest request, HeadHandler onHead, PieceHandler onPiece)
{
    // The package arrives as it was signed, and a range counts its bytes.
    Headers headers{{"Accept-Encoding", "identity"}};
    if (request.from > 0) {
        headers.append({"Range", "bytes=" + QByteArray::number(request.from) + '-'});
        if (!request.ifRange.isEmpty())
            headers.append({"If-Range", request.ifRange});
    }
    const detail::ManagerHandle manager(new QNetworkAccessManager);
    QNetworkReply* reply = manager->get(makeRequest(url, headers, request.silence));
    const detail::ReplyHandle guard(reply);
    reply->setReadBufferSize(readBufferSize);
    Reader reader(reply, request, std::move(onHead), std::move(onPiece));
    co_await reply;
    co_return reader.finish();
}

} // namespace brimvale::net
