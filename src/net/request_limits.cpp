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

void divideTimeLimitsForTesting(int divisor)
{
    timeDivisor = divisor > 0 ? divisor : 1;
}

} // namespace brimvale::net
