/*
 * Converts UTF-8 to the OEM code page, returning the input unchanged when it is empty, the
 * conversion fails or a character has no exact counterpart there.
 */
#include "platform/platform.h"
#include "platform/win/wide_string.h"

#include <windows.h>

namespace brimvale::platform {

std::string encodeForCommandScript(const std::string& utf8)
{
    const std::wstring wide = win::widen(utf8);
    if (wide.empty())
        return utf8;
    const UINT codePage = ::GetOEMCP();
    BOOL lossy = FALSE;
    // This pass measures the size. Without WC_NO_BEST_FIT_CHARS a look-alike could replace a
    // character and leave `lossy` false.
    const int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                           nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return utf8;
    std::string bytes(std::size_t(size), '\0');
    ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), bytes.data(), size,
                          nullptr, &lossy);
    return lossy ? utf8 : bytes;
}

} // namespace brimvale::platform
