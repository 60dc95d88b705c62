#include "net/https_get.h"

#include "net/http_client.h"
#include "net/tls.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>

#include <optional>

namespace brimvale::net {
namespace {

// What the socket may hold for us before it stops reading from the network:
// a disk slower than the network holds the server back instead of filling
// the memory.
constexpr qint64 readBufferSize = 1024 * 1024;
constexpr qsizetype pieceSize = 1024 * 1024;

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The proxy Qt's stack takes for the same URL (the system's, unless the
// application chose one): the first that can tunnel, as TLS end to end needs.
std::optional<QNetworkProxy> tunnelFor(const QUrl& url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.capabilities() & QNetworkProxy::TunnelingCapability)
            return proxy;
    }
    return std::nullopt;
}

// The User-Agent is the one Qt's stack sends. No Accept-Encoding: the
// package arrives as it was signed, and a closed connection ends every
// answer, redirects included.
QByteArray requestFor(const QUrl& url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: Mozilla/5.0\r\nConnection: close\r\n\r\n";
}

} // namespace

HttpsGet::HttpsGet(std::chrono::milliseconds transferTimeout, HeadHandler onHead, PieceHandler onPiece)
    : m_transferTimeout(transferTimeout), m_onHead(std::move(onHead)), m_onPiece(std::move(onPiece)),
      m_redirectsLeft(maxRedirects)
{
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        end(StreamEnd::Failed, QString::fromUtf8("no data from the server for %1 s")
                                   .arg(double(m_transferTimeout.count()) / 1000.0));
    });
}

HttpsGet::~HttpsGet() = default;

void HttpsGet::start(const QUrl& url)
{
    m_url = url;
    open(url);
}

void HttpsGet::cancel()
{
    m_finished = true;
    m_silence.stop();
    dropSocket();
}

void HttpsGet::open(const QUrl& url)
{
    m_parser = HttpResponseParser();
    const std::optional<QNetworkProxy> proxy = tunnelFor(url);
    if (!proxy) {
        end(StreamEnd::Failed, QString::fromUtf8("No suitable proxy found"));
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setProxy(*proxy);
    m_socket->setSslConfiguration(sslConfiguration());
    m_socket->setReadBufferSize(readBufferSize);
    connect(m_socket, &QSslSocket::encrypted, this, &HttpsGet::sendRequest);
    // Qt announces every few kilobytes it decrypts; one read takes all of
    // a batch, so the file is written in large pieces.
    connect(m_socket, &QSslSocket::readyRead, this, &HttpsGet::queueDrain);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpsGet::takeError);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpsGet::takeClose);
    if (m_transferTimeout.count() > 0)
        m_silence.start(m_transferTimeout);
    // The name given here is the one the certificate must carry.
    m_socket->connectToHostEncrypted(url.host(QUrl::FullyEncoded), quint16(url.port(443)));
}

void HttpsGet::sendRequest()
{
    m_socket->write(requestFor(m_url));
}

void HttpsGet::queueDrain()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    QMetaObject::invokeMethod(this, &HttpsGet::drain, Qt::QueuedConnection);
}

void HttpsGet::drain()
{
    m_drainQueued = false;
    // One buffer for the whole transfer: a fresh allocation per piece costs
    // page faults on every read.
    if (m_buffer.isEmpty())
        m_buffer = QByteArray(pieceSize, Qt::Uninitialized);
    while (m_socket && !m_finished) {
        const qint64 got = m_socket->read(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            return;
        if (m_transferTimeout.count() > 0)
            m_silence.start(m_transferTimeout);
        const bool headBefore = m_parser.headDone();
        const qsizetype body = m_parser.take(m_buffer.data(), qsizetype(got));
        if (!headBefore && m_parser.headDone() && !takeHead())
            return;
        if (body > 0 && !m_onPiece(QByteArray::fromRawData(m_buffer.constData(), body))) {
            end(StreamEnd::Stopped);
            return;
        }
        if (!m_parser.fault().isEmpty()) {
            end(StreamEnd::Failed, m_parser.fault());
            return;
        }
        if (m_parser.done()) {
            end(StreamEnd::Completed);
            return;
        }
    }
}

// True while the body is wanted; a redirect goes on with a new request.
bool HttpsGet::takeHead()
{
    const HttpResponseParser::Head& head = m_parser.head();
    if (isFollowedRedirect(head.status)) {
        follow(head.location);
        return false;
    }
    if (!m_onHead(StreamHead{head.status, head.contentLength})) {
        end(StreamEnd::Stopped);
        return false;
    }
    return true;
}

// The texts are those of Qt's stack for the same cases.
void HttpsGet::follow(const QByteArray& location)
{
    if (m_redirectsLeft == 0) {
        end(StreamEnd::Failed, QString::fromUtf8("Too many redirects"));
        return;
    }
    --m_redirectsLeft;
    const QUrl target = location.isEmpty() ? QUrl() : m_url.resolved(QUrl::fromEncoded(location));
    if (target.scheme() == QString::fromUtf8("http")) {
        end(StreamEnd::Failed, QString::fromUtf8("Insecure redirect"));
        return;
    }
    if (!target.isValid() || target.scheme() != QString::fromUtf8("https") || target.host().isEmpty()) {
        end(StreamEnd::Failed, QString::fromUtf8("Unknown protocol specified"));
        return;
    }
    dropSocket();
    m_url = target;
    open(target);
}

void HttpsGet::takeError()
{
    if (!m_socket)
        return;
    switch (m_socket->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        takeClose();
        return;
    case QAbstractSocket::HostNotFoundError:
        end(StreamEnd::Failed, QString::fromUtf8("Host %1 not found").arg(m_url.host()));
        return;
    default:
        end(StreamEnd::Failed, m_socket->errorString());
        return;
    }
}

// Qt has decrypted all that arrived before the close by the time it tells.
void HttpsGet::takeClose()
{
    if (!m_socket || m_finished)
        return;
    const QSslSocket* closing = m_socket;
    drain();
    // A redirect read from the last bytes has already moved on.
    if (m_finished || m_socket != closing)
        return;
    if (m_parser.takeClose())
        end(StreamEnd::Completed);
    else
        end(StreamEnd::Failed, QString::fromUtf8("Connection closed"));
}

void HttpsGet::end(StreamEnd how, const QString& error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_silence.stop();
    m_result = StreamResult{how, error};
    dropSocket();
    emit finished();
}

// Later: this may run inside one of the socket's own signals.
void HttpsGet::dropSocket()
{
    if (!m_socket)
        return;
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->deleteLater();
    m_socket = nullptr;
}

} // namespace brimvale::net
