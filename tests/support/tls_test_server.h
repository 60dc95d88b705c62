// A scripted HTTPS server on loopback for tests: it records every request
// and answers each path with what the test's handler returns, down to the
// pieces of the body, a missing length or a connection cut mid-body.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace brimvale::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;                              // with query
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray body;

    // First header with that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added unless noLength
    QList<QByteArray> pieces;                     // the body, sent piece by piece
    bool noLength = false;                        // send no Content-Length; the end of the body is the close
    bool chunked = false;       // Transfer-Encoding: chunked, one chunk per piece, no length
    int pauseMs = 0;            // pause between pieces
    qint64 declaredLength = -1; // lie about the length (with cut: a body cut short)
    bool neverAnswer = false;   // keep the connection open and silent
    bool keepOpen = false;      // the connection stays open after the answer, as real servers keep it
};

// A reply with one body piece and the given Content-Type (none when empty).
ScriptedReply textReply(int status, const QByteArray& body,
                        const QByteArray& contentType = "application/json");

class TlsTestServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // Listens on 127.0.0.1 at a free port with the dev certificate. Where
    // BRIMVALE_TLS_FRONT names a TLS front (host:port, see
    // tests/windows/qt/tls_front.cpp), the front holds the TLS end and hands
    // the plain bytes on: under Wine, Qt cannot be a TLS server.
    TlsTestServer();
    ~TlsTestServer() override;

    // "https://localhost:PORT", which the dev certificate covers.
    QString baseUrl() const;
    quint16 port() const;

    // Paths without a handler get 404.
    void route(const QByteArray& path, Handler handler);
    void reply(const QByteArray& path, ScriptedReply reply);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    int requestCount(const QByteArray& path) const;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void listenBehindFront(const QString& front);

    QSslServer m_server;
    QTcpServer m_plain; // behind a front
    QTcpSocket m_front; // open while the front's port is ours
    quint16 m_frontPort = 0;
    QMap<QByteArray, Handler> m_handlers;
    QList<RecordedRequest> m_requests;
};

} // namespace brimvale::test
