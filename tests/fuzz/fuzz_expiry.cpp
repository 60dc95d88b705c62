// The expiry grammar: whatever text parses must be written back as text that
// parses to the same instant, and writing that again changes nothing. The
// session file depends on it: saveSession writes what loadSession must read.
#include "account/expiry_parser.h"
#include "fuzz_check.h"

#include <cstdlib>

using namespace brimvale;
using brimvale::account::ExpiryParser;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Local times are read in a zone with summer time, so gaps and repeated
    // hours are part of the search wherever the target runs.
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto first = ExpiryParser::parse(text);
    if (!first)
        return 0;
    const QString written = first->toUtcText();
    const auto second = ExpiryParser::parse(written);
    fuzz::expect(second.has_value(), "an expiry is written in a form that does not parse",
                 fuzz::shown(text) + QLatin1String(" -> ") + fuzz::shown(written));
    fuzz::expect(*second == *first, "an expiry reads back as another instant",
                 fuzz::shown(text) + QLatin1String(" -> ") + fuzz::shown(written) + QLatin1String(" -> ") +
                     fuzz::shown(second->toUtcText()));
    fuzz::expect(second->toUtcText() == written, "an expiry's written form is not stable",
                 fuzz::shown(written) + QLatin1String(" -> ") + fuzz::shown(second->toUtcText()));
    return 0;
}
