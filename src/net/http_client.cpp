/*
 * Runs a request from start to finish in one coroutine, send(), which get() and post() both feed.
 * It builds the request with makeRequest(), lets a BoundedBody collect the reply while it waits,
 * then sorts the outcome. Limit, silence and transport failures are tested in that order and
 * thrown; what passes all three becomes a Response, whatever its status.
 */
#include "net/http_client.h"

#include "net/bounded_body.h"
#include "net/reply_lifetime.h"
#include "net/tls.h"
#include "net/transport_error.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include <stdexcept>

namespace brimvale::net {
namespace {

using detail::isTransportFailure;

QCoro::Task<Response> send(QByteArray verb, QUrl url, Headers headers, QByteArray body, RequestLimits limits)
{
    // Declared first, so destroyed last: the BoundedBody and the reply's handle go before the
    // manager does.
    const detail::ManagerHandle manager(new QNetworkAccessManager);
    const QNetworkRequest request = makeRequest(url, headers, limits.silence);
    QNetworkReply* reply = verb == "GET" ? manager->get(request) : manager->post(request, body);
    const detail::ReplyHandle guard(reply);
    BoundedBody bounded(reply, limits);
    co_await reply;

    // Must precede the cancellation test: a refusal aborts the reply too, and would otherwise be
    // reported as silence from the server.
    if (!bounded.refusal().isEmpty())
        throw std::runtime_error(bounded.refusal().toStdString());
    // Nobody here aborted it: the transfer timeout did.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw std::runtime_error(silenceText(limits.silence).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also sets an error for statuses such as 404, so error() alone does not mean failure; a
    // missing status means no HTTP answer came.
    if (isTransportFailure(reply->error()) || !status.isValid())
        throw std::runtime_error(transportErrorText(*reply).toStdString());
    Response response;
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    // Reads what is still buffered, and throws if that takes the body over its limit.
    response.body = bounded.take();
    co_return response;
}

} // namespace

void useSystemProxy()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QNetworkRequest makeRequest(const QUrl& url, const Headers& headers,
                            std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // HTTP/1.1 to every server: one well-trodden path, on which ranges and
    // kept-open connections behave alike everywhere.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setSslConfiguration(sslConfiguration());
    if (transferTimeout.count() > 0)
        request.setTransferTimeout(int(transferTimeout.count()));
    // setRawHeader() replaces an earlier value, so of two entries with the same name the last one
    // counts.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

QCoro::Task<Response> get(QUrl url, Headers headers, RequestLimits limits)
{
    co_return co_await send("GET", std::move(url), std::move(headers), {}, limits);
}

QCoro::Task<Response> post(QUrl url, Headers headers, QString body, RequestLimits limits)
{
    for (auto& [name, value] : headers) {
        // "text/plain" becomes "text/plain; charset=utf-8"; a value that already names a charset
        // is kept, and no header is added when the caller gave none.
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && !value.contains("charset"))
            value += "; charset=utf-8";
    }
    co_return co_await send("POST", std::move(url), std::move(headers), body.toUtf8(), limits);
}

} // namespace brimvale::net
