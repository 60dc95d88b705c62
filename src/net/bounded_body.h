// The body of a reply read into memory as it arrives, within the request's
// limits: the reply is aborted as soon as the body is larger than allowed
// (announced up front, or counted as it arrives, after decompression) or
// the request has run for longer than its total time.
#pragma once

#include "net/request_limits.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

namespace brimvale::net {

class BoundedBody final : public QObject {
public:
    // Attach before the event loop runs again, so that no data is missed.
    BoundedBody(QNetworkReply* reply, const RequestLimits& limits);
    BoundedBody(const BoundedBody&) = delete;
    BoundedBody& operator=(const BoundedBody&) = delete;

    // Why the reply was aborted; empty while it was not.
    const QString& refusal() const { return m_refusal; }

    // Once the reply has finished: the whole body; throws
    // std::runtime_error when the rest of it breaks the limit.
    QByteArray take();

private:
    void checkAnnouncedLength();
    void readAvailable();
    void refuse(const QString& reason);

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    QString m_refusal;
    QTimer m_deadline;
};

} // namespace brimvale::net
