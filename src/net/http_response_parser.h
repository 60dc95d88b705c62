// The answer to one HTTP/1.1 request read from the raw bytes of its
// connection: the head, then the body by its framing (Content-Length, the
// chunked coding, or the end of the connection). Holds no body bytes: they
// are moved to the front of the bytes handed in, so a piece read from the
// socket reaches the caller without a copy when nothing frames it.
#pragma once

#include <QByteArray>
#include <QString>

namespace brimvale::net {

class HttpResponseParser final {
public:
    struct Head {
        int status = 0;
        qint64 contentLength = -1; // -1: none, or the body is chunked
        bool chunked = false;
        QByteArray location; // the first Location, empty when none
    };

    // Takes the next `size` bytes of the connection. The body bytes among
    // them end up at the front of `data`; their count is returned. Bytes
    // after the end of the answer are ignored.
    qsizetype take(char* data, qsizetype size);

    // The connection has closed: true when that is the end of a body that
    // had no other framing; any other unfinished answer is cut short.
    bool takeClose();

    bool headDone() const { return m_headDone; }
    bool done() const { return m_step == Step::Done; }
    // Why the answer cannot be read; empty while it can.
    const QString& fault() const { return m_fault; }
    const Head& head() const { return m_head; }

private:
    enum class Step { StatusLine, HeaderLine, Body, ChunkSize, ChunkEnd, Trailer, Done, Broken };

    void takeLine(QByteArray line);
    void takeStatusLine(const QByteArray& line);
    void takeHeaderLine(const QByteArray& line);
    void endHead();
    void takeChunkSize(const QByteArray& line);
    void fail(const char* reason);

    Step m_step = Step::StatusLine;
    Head m_head;
    bool m_headDone = false;
    bool m_untilClose = false;
    qint64 m_remaining = 0; // of the body or of the current chunk
    QByteArray m_line;      // a line not yet ended
    QByteArray m_lastName;  // for a folded header line
    QByteArray m_transferCoding;
    qint64 m_lineBytes = 0; // of the head or the trailers, bounded
    QString m_fault;
};

} // namespace brimvale::net
