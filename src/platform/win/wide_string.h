// UTF-8 <-> UTF-16 for the wide Win32 calls. The rest of the launcher speaks
// UTF-8; only this layer sees wchar_t.
#pragma once

#include <string>
#include <string_view>

namespace brimvale::platform::win {

// Throws std::runtime_error on text that is not valid UTF-8 / UTF-16.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace brimvale::platform::win
