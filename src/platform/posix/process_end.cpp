/*
 * Ends the process through std::exit, so registered exit handlers run and C streams are flushed.
 */
#include "platform/platform.h"

#include <cstdlib>

namespace brimvale::platform {

void endProcess(int code)
{
    std::exit(code);
}

} // namespace brimvale::platform
