// The answer reader of the package download. Input: one byte giving the
// size of each read (0: all at once), then the bytes of the connection.
// However the bytes are split, the reader must come to the same head, body
// and end; body bytes never come before the head, never more than the
// announced length, and nothing comes after the end or a fault.
#include "fuzz_check.h"
#include "net/http_response_parser.h"

using namespace brimvale;

namespace {

struct Reading {
    net::HttpResponseParser::Head head;
    bool headDone = false;
    QByteArray body;
    bool done = false;
    QString fault;
};

Reading read(const QByteArray& answer, qsizetype step)
{
    net::HttpResponseParser parser;
    Reading reading;
    for (qsizetype at = 0; at < answer.size(); at += step) {
        const bool ended = parser.done() || !parser.fault().isEmpty();
        QByteArray piece = answer.mid(at, step);
        const qsizetype body = parser.take(piece.data(), piece.size());
        fuzz::expect(body >= 0 && body <= piece.size(), "more body bytes than were read");
        fuzz::expect(!ended || body == 0, "body bytes after the end or a fault");
        fuzz::expect(body == 0 || parser.headDone(), "body bytes before the head");
        reading.body += piece.left(body);
    }
    const bool closedEnds = parser.fault().isEmpty() && parser.takeClose();
    fuzz::expect(!closedEnds || parser.done(), "the close ended the answer without saying so");
    reading.headDone = parser.headDone();
    reading.head = parser.head();
    reading.done = parser.done();
    reading.fault = parser.fault();
    fuzz::expect(reading.fault.isEmpty() || !reading.done, "an answer both done and faulty");
    const auto& head = reading.head;
    const bool bodyless = head.status == 204 || head.status == 304;
    if (reading.headDone && !head.chunked && head.contentLength >= 0 && !bodyless) {
        fuzz::expect(reading.body.size() <= head.contentLength, "more body than announced");
        fuzz::expect(!reading.done || reading.body.size() == head.contentLength, "done short of the length");
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray answer = fuzz::bytes(data + 1, size - 1);
    const Reading whole = read(answer, qMax<qsizetype>(1, answer.size()));
    const Reading stepwise = read(answer, data[0] == 0 ? qMax<qsizetype>(1, answer.size()) : data[0]);
    const bool same = whole.headDone == stepwise.headDone && whole.head.status == stepwise.head.status &&
                      whole.head.contentLength == stepwise.head.contentLength &&
                      whole.head.chunked == stepwise.head.chunked &&
                      whole.head.location == stepwise.head.location && whole.body == stepwise.body &&
                      whole.done == stepwise.done && whole.fault == stepwise.fault;
    fuzz::expect(same, "the split of the reads changed the answer",
                 fuzz::shown(QString::fromLatin1(answer.left(200))));
    return 0;
}
