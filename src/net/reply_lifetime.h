// What every request of this layer shares about its reply: which errors are
// the transport's own, and how the manager and reply are let go.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace brimvale::net::detail {

// Connection, proxy and protocol failures; the other ranges of the enum
// describe HTTP answers, which reach the caller as a status.
inline bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 200) || (code >= 300 && code < 400);
}

// deleteLater: a coroutine resumes inside the reply's finished() signal,
// where deleting the reply or its manager at once would crash.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ManagerHandle = std::unique_ptr<QNetworkAccessManager, LaterDeleter>;
using ReplyHandle = std::unique_ptr<QNetworkReply, LaterDeleter>;

} // namespace brimvale::net::detail
