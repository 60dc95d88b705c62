// Pins the process's local time to a fixed UTC+03:00 zone without daylight
// saving, so local-time expectations hold on any machine.
#pragma once

#include <QtGlobal>

#include <ctime>

namespace brimvale::test {

inline void useUtcPlusThree()
{
#ifdef Q_OS_WIN
    // The C runtime reads only "name, offset": a three-letter name, no <+03>.
    qputenv("TZ", "UTC-3");
    _tzset();
#else
    qputenv("TZ", "<+03>-3");
    tzset();
#endif
}

} // namespace brimvale::test
