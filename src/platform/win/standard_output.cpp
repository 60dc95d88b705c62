#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace brimvale::platform {

// A GUI program started with redirected handles still gets a working stdout;
// without them the call fails harmlessly and lines go nowhere.
void useBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace brimvale::platform
