#include "net/bounded_body.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <stdexcept>

namespace brimvale::net {
namespace {

// What the transport may hold for us between two reads: with no limit it
// would take in whatever the server sends before the next readyRead.
constexpr qint64 readBufferSize = 256 * 1024;

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

} // namespace

BoundedBody::BoundedBody(QNetworkReply* reply, const RequestLimits& limits)
    : m_reply(reply), m_maxBytes(limits.maxBodyBytes)
{
    reply->setReadBufferSize(readBufferSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedBody::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedBody::readAvailable);
    if (limits.total.count() > 0) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this, total = limits.total] {
            refuse(QString::fromUtf8("no complete answer within %1 s").arg(seconds(total)));
        });
        m_deadline.start(limits.total);
    }
}

void BoundedBody::checkAnnouncedLength()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        refuse(QString::fromUtf8("the answer announces %1 bytes, more than the %2 allowed")
                   .arg(length.toLongLong())
                   .arg(m_maxBytes));
}

void BoundedBody::readAvailable()
{
    if (!m_refusal.isEmpty())
        return;
    // One byte past the limit is enough to know. Asking for no more than is
    // there: read() sets aside as much as it is asked for.
    const qint64 room = m_maxBytes + 1 - m_body.size();
    m_body += m_reply->read(qMin(room, m_reply->bytesAvailable()));
    if (m_body.size() > m_maxBytes)
        refuse(QString::fromUtf8("the answer is larger than the %1 bytes allowed").arg(m_maxBytes));
}

QByteArray BoundedBody::take()
{
    m_deadline.stop();
    readAvailable();
    if (!m_refusal.isEmpty())
        throw std::runtime_error(m_refusal.toStdString());
    return std::move(m_body);
}

void BoundedBody::refuse(const QString& reason)
{
    if (!m_refusal.isEmpty())
        return;
    m_refusal = reason;
    m_deadline.stop();
    m_body.clear();
    m_body.squeeze();
    // Queued: aborting inside the reply's own signal would finish it, and so
    // resume the waiting coroutine, in the middle of that signal's handler.
    QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace brimvale::net
