// Sends a file's bytes down a (TLS) socket in large pieces, keeping only a
// bounded amount queued, so packages of any size go out with flat memory.
// The HTTP library's own device writer moves 512 bytes per event-loop turn,
// far too slow for the download benchmarks.
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

class QFile;
class QSslSocket;
class QTcpSocket;

namespace brimvale::devserver {

class FileStreamer final : public QObject {
    Q_OBJECT

public:
    // The response head must already be written. The streamer belongs to the
    // socket and ends with it, or deletes itself once the file is sent.
    static void start(std::unique_ptr<QFile> file, QTcpSocket* socket);

private:
    FileStreamer(std::unique_ptr<QFile> file, QTcpSocket* socket);
    ~FileStreamer() override;

    void pump();
    void finish();
    qint64 queued() const;

    std::unique_ptr<QFile> m_file;
    QTcpSocket* m_socket;
    QSslSocket* m_ssl;
    QByteArray m_buffer;
};

} // namespace brimvale::devserver
