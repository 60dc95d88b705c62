/*
 * Every accepted socket, from the TLS server or from the plain one behind a front, goes to
 * serve(), which gathers bytes until a whole request is there, records it and hands it to
 * answer(). That looks up the handler by path, writes the head and sends the body pieces from
 * timers. All of this runs in signal handlers and timers, so a test gets its reply only while the
 * event loop of this object's thread runs. Handlers are looked up for each request, so routes may
 * be set or changed after the server has started.
 */
#include "tls_test_server.h"

#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace brimvale::test {

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one not sent; header() answers both with an empty
// array.
bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedReply textReply(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedReply reply;
    reply.status = status;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    // An empty body is still one piece, of zero bytes, and gives Content-Length: 0.
    reply.pieces.append(body);
    return reply;
}

namespace {
QByteArray readFile(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    return file.readAll();
}
} // namespace

TlsTestServer::TlsTestServer()
{
    // Behind a front m_server never listens and needs no certificate; port() then answers from
    // m_frontPort.
    if (const QString front = qEnvironmentVariable("BRIMVALE_TLS_FRONT"); !front.isEmpty()) {
        listenBehindFront(front);
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(BRIMVALE_TEST_CERT)));
    configuration.setPrivateKey(QSslKey(readFile(BRIMVALE_TEST_KEY), QSsl::Rsa));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections())
            serve(static_cast<QSslSocket*>(m_server.nextPendingConnection()));
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen");
}

// The front gets our plain port and answers with the TLS port it opened for
// it, which stays open as long as this control connection.
void TlsTestServer::listenBehindFront(const QString& front)
{
    connect(&m_plain, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_plain.hasPendingConnections())
            serve(m_plain.nextPendingConnection());
    });
    if (!m_plain.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen");
    m_front.connectToHost(front.section(':', 0, 0), quint16(front.section(':', 1).toUInt()));
    if (!m_front.waitForConnected(10000))
        qFatal("no TLS front at %s: %s", qPrintable(front), qPrintable(m_front.errorString()));
    m_front.write(QByteArray::number(m_plain.serverPort()) + '\n');
    // The line may come in several reads. The ten seconds count for each wait, not for the whole
    // answer.
    while (!m_front.canReadLine()) {
        if (!m_front.waitForReadyRead(10000))
            qFatal("the TLS front at %s did not answer", qPrintable(front));
    }
    // Text that is no number becomes 0 and ends the program below, so a stored port other than 0
    // always means that a front is in use.
    m_frontPort = quint16(m_front.readLine().trimmed().toUInt());
    if (m_frontPort == 0)
        qFatal("the TLS front at %s gave no port", qPrintable(front));
}

TlsTestServer::~TlsTestServer() = default;

quint16 TlsTestServer::port() const
{
    return m_frontPort ? m_frontPort : m_server.serverPort();
}

QString TlsTestServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(port());
}

// The path must match the request's exactly, query included; a second call for the same path
// replaces the first handler.
void TlsTestServer::route(const QByteArray& path, Handler handler)
{
    m_handlers[path] = std::move(handler);
}

void TlsTestServer::reply(const QByteArray& path, ScriptedReply reply)
{
    route(path, [reply](const RecordedRequest&) { return reply; });
}

int TlsTestServer::requestCount(const QByteArray& path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const RecordedRequest& r) { return r.path == path; }));
}

void TlsTestServer::serve(QTcpSocket* socket)
{
    // One buffer for each connection, held by the lambda, so a request split over several reads is
    // put together here.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes.
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Without the header the length is 0 and the request ends with its head. With headEnd at
        // 60 and a length of 5, the request is whole at 60 + 4 + 5 = 69 bytes.
        length = request.header("Content-Length").toLongLong();
        if (buffer->size() < headEnd + 4 + length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        buffer->remove(0, headEnd + 4 + length);
        // Recorded before the handler runs, so the handler already finds its own request in
        // requests(), and one that is never answered counts too.
        m_requests.append(request);
        answer(socket, request);
    });
}

void TlsTestServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    const auto handler = m_handlers.find(request.path);
    const ScriptedReply reply =
        handler != m_handlers.end() ? (*handler)(request) : textReply(404, "not found", "text/plain");
    if (reply.neverAnswer)
        return;
    qint64 bodySize = 0;
    for (const QByteArray& piece : reply.pieces)
        bodySize += piece.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // Chunked wins over noLength and declaredLength. With 10 bytes in the pieces and a
    // declaredLength of 100, the client still expects 90 when the connection closes.
    if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!reply.noLength)
        head += "Content-Length: " +
                QByteArray::number(reply.declaredLength >= 0 ? reply.declaredLength : bodySize) + "\r\n";
    head += reply.keepOpen ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);

    // Pieces go out one by one, flushed, with the pause between them, so the
    // client sees them as separate reads.
    QPointer<QTcpSocket> guard(socket);
    // The function holds itself only weakly (a strong hold would be a cycle
    // that leaks every reply); the pending timer keeps it alive between pieces.
    auto send = std::make_shared<std::function<void(int)>>();
    *send = [guard, reply, self = std::weak_ptr(send)](int index) {
        // The client may leave during a pause; the socket then deletes itself and the guard
        // becomes null.
        if (!guard)
            return;
        if (index >= reply.pieces.size()) {
            if (reply.chunked)
                guard->write("0\r\n\r\n");
            if (!reply.keepOpen)
                guard->disconnectFromHost();
            return;
        }
        const QByteArray& piece = reply.pieces[index];
        // The chunk size is hexadecimal: a piece of 26 bytes is sent after "1a".
        if (reply.chunked)
            guard->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            guard->write(piece);
        guard->flush();
        // The lock succeeds because whoever runs this call, answer() or the previous timer, still
        // holds the function. The socket is the timer's context, so its deletion cancels the next
        // piece. The pause also follows the last piece, before the final chunk or the close.
        QTimer::singleShot(reply.pauseMs, guard, [send = self.lock(), index] { (*send)(index + 1); });
    };
    (*send)(0);
}

} // namespace brimvale::test
