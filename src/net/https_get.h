// One GET over a TLS socket of its own, HTTP/1.1 written here, with the
// body handed on piece by piece on the thread that runs it: no transport
// thread between the socket and the handlers, so no hand-over costs a
// wait. Same trust, proxy, redirect and silence rules as the requests made
// through Qt's stack (http_client.h).
#pragma once

#include "net/http_response_parser.h"
#include "net/stream_download.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class QSslSocket;

namespace brimvale::net {

class HttpsGet final : public QObject {
    Q_OBJECT
public:
    HttpsGet(std::chrono::milliseconds transferTimeout, HeadHandler onHead, PieceHandler onPiece);
    ~HttpsGet() override;
    HttpsGet(const HttpsGet&) = delete;
    HttpsGet& operator=(const HttpsGet&) = delete;

    // Sends the request; the end is announced by finished(), which may come
    // before start() returns (isFinished() tells).
    void start(const QUrl& url);
    // Ends the request without a result and without finished(): no handler
    // is called afterwards.
    void cancel();

    bool isFinished() const { return m_finished; }
    const StreamResult& result() const { return m_result; }

signals:
    void finished();

private:
    void open(const QUrl& url);
    void sendRequest();
    void queueDrain();
    void drain();
    bool takeHead();
    void follow(const QByteArray& location);
    void takeError();
    void takeClose();
    void end(StreamEnd how, const QString& error = {});
    void dropSocket();

    std::chrono::milliseconds m_transferTimeout;
    HeadHandler m_onHead;
    PieceHandler m_onPiece;
    QUrl m_url;
    QSslSocket* m_socket = nullptr;
    HttpResponseParser m_parser;
    QTimer m_silence;
    QByteArray m_buffer;
    int m_redirectsLeft;
    bool m_drainQueued = false;
    bool m_finished = false;
    StreamResult m_result;
};

} // namespace brimvale::net
