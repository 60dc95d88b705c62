#include "platform/platform.h"

namespace brimvale::platform {

// /bin/sh takes the script's bytes as they are; UTF-8 paths stay UTF-8.
std::string encodeForCommandScript(const std::string& utf8)
{
    return utf8;
}

} // namespace brimvale::platform
