/*
 * Converts in both directions with two calls each: the first returns the length needed, the second
 * fills a string of that size. Malformed input throws at the first call.
 */
#include "platform/win/wide_string.h"

#include <windows.h>

#include <stdexcept>

namespace brimvale::platform::win {

std::wstring widen(std::string_view utf8)
{
    // Zero length is an error to the API, so empty text must return before its 0 is taken for
    // invalid input.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        throw std::runtime_error("text is not valid UTF-8");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int size = static_cast<int>(utf16.size());
    // The explicit length means no terminator is counted: L"é" gives 2 bytes.
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0)
        throw std::runtime_error("text is not valid UTF-16");
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace brimvale::platform::win
