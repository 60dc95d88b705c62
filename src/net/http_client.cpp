#include "net/http_client.h"

#include "net/reply_lifetime.h"
#include "net/tls.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>


namespace brimvale::net {
namespace {

using detail::isTransportFailure;

QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body)
{
    const detail::ManagerHandle manager(new QNetworkAccessManager);
    QNetworkReply* reply = verb == "GET" ? manager->get(request) : manager->post(request, body);
    const detail::ReplyHandle guard(reply);
    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()) || !status.isValid())
        throw NetworkError(reply->errorString().toStdString());
    Response response;
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    response.body = reply->readAll();
    co_return response;
}

}  // namespace

QNetworkRequest makeRequest(const QUrl& url, const Headers& headers,
                            std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setSslConfiguration(sslConfiguration());
    if (transferTimeout.count() > 0)
        request.setTransferTimeout(int(transferTimeout.count()));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

QCoro::Task<Response> get(QUrl url, Headers headers, std::chrono::milliseconds transferTimeout)
{
    co_return co_await send(makeRequest(url, headers, transferTimeout), "GET", {});
}

QCoro::Task<Response> post(QUrl url, Headers headers, QString body)
{
    for (auto& [name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && !value.contains("charset"))
            value += "; charset=utf-8";
    }
    co_return co_await send(makeRequest(url, headers), "POST", body.toUtf8());
}

}  // namespace brimvale::net
