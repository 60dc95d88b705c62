/*
 * Sends one request and blocks until the reply finishes or 60 seconds pass, then copies the result
 * into an HttpAnswer. get() and post() both go through send(), which builds a fresh network
 * manager per call, so no connection or cookie carries over between requests.
 */
#include "https_client.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>

namespace brimvale::test {

namespace {

QSslConfiguration trustingDevCa()
{
    // Works on a copy of the default configuration, so the added CA applies only to requests given
    // this one.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile ca(BRIMVALE_TEST_SECRETS_DIR "/ca.pem");
    if (ca.open(QIODevice::ReadOnly))
        config.addCaCertificates(QSslCertificate::fromData(ca.readAll()));
    return config;
}

} // namespace

HttpAnswer HttpsClient::get(const QUrl& url, const Headers& headers)
{
    return send("GET", url, {}, headers);
}

HttpAnswer HttpsClient::post(const QUrl& url, const QByteArray& body)
{
    return send("POST", url, body, {{"Content-Type", "application/json; charset=utf-8"}});
}

HttpAnswer HttpsClient::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                             const Headers& headers)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setSslConfiguration(trustingDevCa());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Must outlive the reply that reads from it, which is deleted before this function returns.
    QBuffer upload;
    upload.setData(body);
    QNetworkReply* reply = method == "GET" && body.isEmpty()
                               ? manager.get(request)
                               : manager.sendCustomRequest(request, method, &upload);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpAnswer answer;
    if (!finished.wait(60000)) {
        answer.error = "no answer within 60 s";
        reply->abort();
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    // Without the header contentLength stays -1, which keeps an undeclared length apart from a
    // declared 0.
    if (reply->hasRawHeader("Content-Length"))
        answer.contentLength = reply->rawHeader("Content-Length").toLongLong();
    answer.body = reply->readAll();
    // Qt also reports an error for HTTP statuses such as 404. Those are real answers, so only
    // status 0 fills in the text, and a time-out message set above is kept.
    if (answer.error.isEmpty() && reply->error() != QNetworkReply::NoError && answer.status == 0)
        answer.error = reply->errorString();
    delete reply;
    return answer;
}

} // namespace brimvale::test
