// Resident memory of this process, from /proc (Linux only).
#pragma once

#include <QtGlobal>

namespace brimvale::bench {

class ProcessMemory final {
public:
    ProcessMemory() = delete;
    static qint64 residentBytes(); // VmRSS
    static qint64 peakBytes();     // VmHWM, the peak since the last reset
    // Starts a new peak from the current resident size.
    static void resetPeak();
};

} // namespace brimvale::bench
