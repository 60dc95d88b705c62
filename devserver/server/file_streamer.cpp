#include "file_streamer.h"

#include <QFile>
#include <QSslSocket>
#include <QTextStream>

namespace brimvale::devserver {

namespace {

constexpr qsizetype kPiece = 64 * 1024;
// Refill below this much queued data: enough to keep the socket busy
// between event-loop turns, small enough for the memory budget.
constexpr qint64 kLowWater = 1024 * 1024;

} // namespace

void FileStreamer::start(std::unique_ptr<QFile> file, QTcpSocket* socket)
{
    auto* streamer = new FileStreamer(std::move(file), socket);
    streamer->pump();
}

FileStreamer::FileStreamer(std::unique_ptr<QFile> file, QTcpSocket* socket)
    : QObject(socket), m_file(std::move(file)), m_socket(socket), m_ssl(qobject_cast<QSslSocket*>(socket)),
      m_buffer(kPiece, Qt::Uninitialized)
{
    connect(m_socket, &QIODevice::bytesWritten, this, &FileStreamer::pump);
    // Over TLS, bytesWritten means "encrypted", not "sent": the ciphertext
    // queue drains later, and that is when we may add more.
    if (m_ssl)
        connect(m_ssl, &QSslSocket::encryptedBytesWritten, this, &FileStreamer::pump);
}

FileStreamer::~FileStreamer() = default;

qint64 FileStreamer::queued() const
{
    return m_socket->bytesToWrite() + (m_ssl ? m_ssl->encryptedBytesToWrite() : 0);
}

void FileStreamer::pump()
{
    while (queued() < kLowWater) {
        // A client that went away leaves nothing queued; without this check
        // the loop would read the rest of the file into the void.
        if (m_file->atEnd() || m_socket->state() != QAbstractSocket::ConnectedState) {
            finish();
            return;
        }
        // One buffer for the whole transfer: a fresh allocation per piece
        // costs more in page faults than the encryption does.
        const qint64 length = m_file->read(m_buffer.data(), m_buffer.size());
        if (length <= 0) {
            // The head promised a length we can no longer deliver; cutting the
            // connection is the only honest signal left.
            QTextStream(stderr) << "brimvale-devserver: reading " << m_file->fileName()
                                << " failed: " << m_file->errorString() << Qt::endl;
            finish();
            m_socket->abort();
            return;
        }
        if (m_socket->write(m_buffer.constData(), length) != length) {
            finish();
            return;
        }
    }
}

void FileStreamer::finish()
{
    disconnect(m_socket, nullptr, this, nullptr);
    deleteLater();
}

} // namespace brimvale::devserver
