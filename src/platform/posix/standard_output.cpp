#include "platform/platform.h"

namespace brimvale::platform {

// POSIX streams never translate line ends.
void useBinaryStandardOutput() {}

} // namespace brimvale::platform
