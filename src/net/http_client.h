// One request, one client: every call makes its own network manager and
// drops it when the call ends, so calls share no connection or state.
#pragma once

#include "net/request_limits.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkRequest;

namespace brimvale::net {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Response {
    int status = 0;
    QByteArray contentType; // the raw header value, may be empty
    QByteArray body;
};

inline constexpr int maxRedirects = 5;

// Every request from then on goes through the proxy the system names: the
// environment's http_proxy, https_proxy and no_proxy on Linux, the user's
// Internet settings on Windows. Qt never sends loopback requests through one.
void useSystemProxy();

// A request with the shared transport settings: redirects (at most five,
// never from https to http), certificate trust, optional transfer timeout
// (no data for that long ends the request; zero means none).
QNetworkRequest makeRequest(const QUrl& url, const Headers& headers,
                            std::chrono::milliseconds transferTimeout = {});

// The answer is read into memory whole, so every call names its limits
// (request_limits.h). A failure of the transport itself (connection, TLS,
// redirects, a body cut short, a broken limit) throws std::runtime_error
// with its reason; an answer with any status is not an error.
QCoro::Task<Response> get(QUrl url, Headers headers, RequestLimits limits);

// Sends `body` as UTF-8 text; a Content-Type header gets "; charset=utf-8"
// appended, as text bodies always travel in UTF-8.
QCoro::Task<Response> post(QUrl url, Headers headers, QString body, RequestLimits limits);

} // namespace brimvale::net
