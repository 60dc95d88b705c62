#include "net/http_response_parser.h"

#include <QList>

#include <cstring>
#include <utility>

namespace brimvale::net {
namespace {

// Far above any real head (or chunk size line, or trailers); low enough that
// a server sending an endless head cannot fill the memory.
constexpr qint64 maxFramingBytes = 64 * 1024;
// 18 decimal or 15 hex digits always fit in a qint64.
constexpr qsizetype maxDecimalDigits = 18;
constexpr qsizetype maxHexDigits = 15;

bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Spaces and tabs at both ends, the only white space a field value may
// carry around it.
QByteArray trimmedField(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

qsizetype HttpResponseParser::take(char* data, qsizetype size)
{
    qsizetype in = 0;
    qsizetype out = 0;
    while (in < size && m_step != Step::Done && m_step != Step::Broken) {
        if (m_step == Step::Body) {
            qsizetype count = size - in;
            if (!m_untilClose)
                count = qsizetype(qMin<qint64>(count, m_remaining));
            if (out != in)
                std::memmove(data + out, data + in, std::size_t(count));
            out += count;
            in += count;
            if (!m_untilClose) {
                m_remaining -= count;
                if (m_remaining == 0)
                    m_step = m_head.chunked ? Step::ChunkEnd : Step::Done;
            }
            continue;
        }
        const auto* newline = static_cast<const char*>(std::memchr(data + in, '\n', std::size_t(size - in)));
        const qsizetype count = newline ? qsizetype(newline - (data + in)) + 1 : size - in;
        m_lineBytes += count;
        if (m_lineBytes > maxFramingBytes) {
            fail("the answer's head or chunk framing is longer than 64 KiB");
            break;
        }
        m_line.append(data + in, count);
        in += count;
        if (newline)
            takeLine(std::exchange(m_line, {}));
    }
    return out;
}

bool HttpResponseParser::takeClose()
{
    if (m_step == Step::Body && m_untilClose)
        m_step = Step::Done;
    return m_step == Step::Done;
}

void HttpResponseParser::takeLine(QByteArray line)
{
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    switch (m_step) {
    case Step::StatusLine:
        // Empty lines before the status line are to be ignored.
        if (!line.isEmpty())
            takeStatusLine(line);
        break;
    case Step::HeaderLine:
        if (line.isEmpty())
            endHead();
        else
            takeHeaderLine(line);
        break;
    case Step::ChunkSize:
        takeChunkSize(line);
        break;
    case Step::ChunkEnd:
        if (!line.isEmpty())
            fail("a chunk of the answer is longer than its size");
        else
            m_step = Step::ChunkSize;
        break;
    case Step::Trailer:
        if (line.isEmpty())
            m_step = Step::Done;
        break;
    case Step::Body:
    case Step::Done:
    case Step::Broken:
        break;
    }
}

// "HTTP/1.x 200 reason"; the reason may be missing.
void HttpResponseParser::takeStatusLine(const QByteArray& line)
{
    const bool versionOk =
        line.size() >= 12 && line.startsWith("HTTP/1.") && line[7] >= '0' && line[7] <= '9' && line[8] == ' ';
    const QByteArray code = line.mid(9, 3);
    if (!versionOk || !isDigits(code) || (line.size() > 12 && line[12] != ' ') || code[0] == '0') {
        fail("the server's answer does not begin with an HTTP/1 status line");
        return;
    }
    m_head.status = code.toInt();
    m_step = Step::HeaderLine;
}

void HttpResponseParser::takeHeaderLine(const QByteArray& line)
{
    if (line[0] == ' ' || line[0] == '\t') {
        // A folded line continues the field before it: harmless for the
        // fields this reader ignores, too old a form to trust for the others.
        if (m_lastName == "content-length" || m_lastName == "transfer-encoding" || m_lastName == "location")
            fail("the answer folds a header line it depends on");
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        m_lastName.clear();
        return;
    }
    m_lastName = line.left(colon).toLower();
    const QByteArray value = trimmedField(line.mid(colon + 1));
    if (m_lastName == "content-length") {
        // Repeated, or a list of equal values, is the same length said again.
        for (const QByteArray& item : value.split(',')) {
            const QByteArray digits = trimmedField(item);
            if (!isDigits(digits) || digits.size() > maxDecimalDigits) {
                fail("the answer announces an invalid length");
                return;
            }
            const qint64 length = digits.toLongLong();
            if (m_head.contentLength >= 0 && m_head.contentLength != length) {
                fail("the answer announces two different lengths");
                return;
            }
            m_head.contentLength = length;
        }
    } else if (m_lastName == "transfer-encoding") {
        if (!m_transferCoding.isEmpty())
            m_transferCoding += ',';
        m_transferCoding += value;
    } else if (m_lastName == "location" && m_head.location.isEmpty()) {
        m_head.location = value;
    }
}

void HttpResponseParser::endHead()
{
    if (m_head.status < 200) {
        if (m_head.status == 101) {
            fail("the server switched to another protocol unasked");
            return;
        }
        // An interim answer: the real one follows on the same connection.
        m_head = {};
        m_transferCoding.clear();
        m_lastName.clear();
        m_step = Step::StatusLine;
        return;
    }
    m_headDone = true;
    m_lineBytes = 0;
    if (!m_transferCoding.isEmpty()) {
        // A transfer coding overrides any length; only "chunked", last,
        // frames the body, anything else runs to the close.
        m_head.contentLength = -1;
        m_head.chunked = trimmedField(m_transferCoding.split(',').last()).toLower() == "chunked";
    }
    if (m_head.status == 204 || m_head.status == 304) {
        m_step = Step::Done;
    } else if (m_head.chunked) {
        m_step = Step::ChunkSize;
    } else if (m_transferCoding.isEmpty() && m_head.contentLength >= 0) {
        m_remaining = m_head.contentLength;
        m_step = m_remaining == 0 ? Step::Done : Step::Body;
    } else {
        m_untilClose = true;
        m_step = Step::Body;
    }
}

// The size in hex, then optional extensions after ';', which mean nothing here.
void HttpResponseParser::takeChunkSize(const QByteArray& line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = trimmedField(semicolon < 0 ? line : line.left(semicolon));
    if (digits.isEmpty() || digits.size() > maxHexDigits) {
        fail("a chunk of the answer has an invalid size");
        return;
    }
    qint64 size = 0;
    for (const char c : digits) {
        const int value = hexValue(c);
        if (value < 0) {
            fail("a chunk of the answer has an invalid size");
            return;
        }
        size = size * 16 + value;
    }
    m_lineBytes = 0;
    if (size == 0) {
        m_step = Step::Trailer;
    } else {
        m_remaining = size;
        m_step = Step::Body;
    }
}

void HttpResponseParser::fail(const char* reason)
{
    m_step = Step::Broken;
    m_fault = QString::fromUtf8(reason);
    m_line.clear();
}

} // namespace brimvale::net
