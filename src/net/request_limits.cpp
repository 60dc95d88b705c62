#include "net/request_limits.h"

namespace brimvale::net {
namespace {

int timeDivisor = 1;

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return limit / timeDivisor;
}

} // namespace

RequestLimits manifestLimits()
{
    return {limits::manifestBytes, scaled(limits::manifestSilence), scaled(limits::manifestTotal)};
}

RequestLimits fileListLimits(qint64 signedSize)
{
    return {qBound<qint64>(0, signedSize, limits::fileListBytes), scaled(limits::manifestSilence),
            scaled(limits::manifestTotal)};
}

RequestLimits accountLimits()
{
    return {limits::accountAnswerBytes, {}, scaled(limits::accountTotal)};
}

RequestLimits serverListLimits()
{
    return {limits::serverListBytes, {}, scaled(limits::accountTotal)};
}

std::chrono::milliseconds packageSilence()
{
    return scaled(limits::packageSilence);
}

// Not divided for tests: a shorter window would cut the small, paced
// bodies that tests send; a test of the floor sets its own.
RateFloor packageFloor()
{
    return {limits::packageFloorWindow, limits::packageFloorBytes};
}

std::chrono::milliseconds packageRetryPause(int attempt)
{
    return scaled(std::chrono::seconds(1) * (1 << qBound(0, attempt - 2, 8)));
}

void divideTimeLimitsForTesting(int divisor)
{
    timeDivisor = divisor > 0 ? divisor : 1;
}

} // namespace brimvale::net
