// Blocking HTTPS requests for tests, trusting the dev CA (devsecrets/ca.pem).
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QUrl>

namespace brimvale::test {

struct HttpAnswer final {
    int status = 0; // 0: no answer (connection or TLS failure, time-out)
    QByteArray contentType;
    qint64 contentLength = -1;
    QByteArray body;
    QString error;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

class HttpsClient final {
public:
    HttpsClient() = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;
    static HttpAnswer get(const QUrl& url, const Headers& headers = {});
    static HttpAnswer post(const QUrl& url, const QByteArray& body);
    // Any method, for requests the launcher never makes.
    static HttpAnswer send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                           const Headers& headers = {});
};

} // namespace brimvale::test
