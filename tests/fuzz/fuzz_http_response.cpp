// The answer reader of the package download. Input: one byte giving the
// size of each read (0: all at once), then the bytes of the connection.
// However the bytes are split, the reader must come to the same head, body
// and end; body bytes never come before the head, never more than the
// announced length, and nothing comes after the end or a fault.
#include "fuzz_check.h"
#include "net/http_response_parser.h"
#include "stepwise_reading.h"

using namespace brimvale;

namespace {

test::Reading read(const QByteArray& answer, qsizetype step)
{
    const test::Reading reading = test::readInSteps(
        answer, step, true,
        [](bool endedBefore, qsizetype body, qsizetype read, const net::HttpResponseParser& parser) {
            fuzz::expect(body >= 0 && body <= read, "more body bytes than were read");
            fuzz::expect(!endedBefore || body == 0, "body bytes after the end or a fault");
            fuzz::expect(body == 0 || parser.headDone(), "body bytes before the head");
        });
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
    const test::Reading whole = read(answer, qMax<qsizetype>(1, answer.size()));
    const test::Reading stepwise = read(answer, data[0] == 0 ? qMax<qsizetype>(1, answer.size()) : data[0]);
    const bool same = whole.headDone == stepwise.headDone && whole.head.status == stepwise.head.status &&
                      whole.head.contentLength == stepwise.head.contentLength &&
                      whole.head.chunked == stepwise.head.chunked &&
                      whole.head.location == stepwise.head.location && whole.body == stepwise.body &&
                      whole.done == stepwise.done && whole.fault == stepwise.fault;
    fuzz::expect(same, "the split of the reads changed the answer",
                 fuzz::shown(QString::fromLatin1(answer.left(200))));
    return 0;
}
