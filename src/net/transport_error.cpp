#include "net/transport_error.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace brimvale::net {
namespace {

// Failures of the connection, the proxy's own among them (Qt reports some of
// those, a refused proxy for one, as an unknown network error).
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return code > 0 && code <= QNetworkReply::UnknownProxyError;
}

// The proxy the request went to, as the stack picks it: the first of the
// system's (or the application's) answer; empty when it went straight.
QString proxyName(const QUrl& url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    }
    return {};
}

} // namespace

QString transportErrorText(const QNetworkReply& reply)
{
    QString text = reply.errorString();
    if (reply.error() == QNetworkReply::ProxyAuthenticationRequiredError)
        text = QString::fromUtf8("the proxy asks for a login (407)");
    if (isConnectionFailure(reply.error())) {
        const QString proxy = proxyName(reply.url());
        if (!proxy.isEmpty())
            text += QString::fromUtf8(" — прокси ") + proxy;
    }
    return text;
}

QString silenceText(std::chrono::milliseconds silence)
{
    return QString::fromUtf8("no data from the server for %1 s").arg(double(silence.count()) / 1000.0);
}

bool isWorthRetrying(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the silence limit
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return false;
    }
}

} // namespace brimvale::net
