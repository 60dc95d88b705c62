// The system's words for its error codes, in the player's language and in
// UTF-8. Every error of the Windows layer that becomes text goes through
// here: the narrow texts of the C++ library (std::system_category) come in
// the ANSI code page, which the rest of the launcher would read as UTF-8.
#pragma once

#include <string>

namespace brimvale::platform::win {

// The text of a Win32 error code (GetLastError) as UTF-8: in the user's
// language where the system has it, otherwise in the one the system picks.
// One line, without the final full stop, so that it reads well after "…: ".
// A code the system has no text for reads "system error <number>" (hex from
// 0x10000 on, where HRESULT-like codes start).
std::string systemMessage(unsigned long code);

// Throws a std::system_error with `code` in std::system_category() (callers
// match on it), whose what() is "<what>: <systemMessage(code)>".
[[noreturn]] void throwSystemError(unsigned long code, const std::string& what);

} // namespace brimvale::platform::win
