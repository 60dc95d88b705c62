#include "platform/win/system_message.h"

#include "platform/platform.h"
#include "platform/win/wide_string.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace brimvale::platform::win {
namespace {

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// System texts end in a full stop and a line break, and a long one may
// break inside too: one line, blanks collapsed, no final full stop.
std::wstring oneLine(std::wstring_view text)
{
    std::wstring line;
    for (wchar_t c : text) {
        if (!isBlank(c))
            line += c;
        else if (!line.empty() && line.back() != L' ')
            line += L' ';
    }
    while (!line.empty() && line.back() == L' ')
        line.pop_back();
    // One full stop only: an ellipsis stays one.
    if (line.ends_with(L'.') && !line.ends_with(L".."))
        line.pop_back();
    return line;
}

std::wstring formatted(unsigned long code, DWORD language)
{
    // The wide call: the narrow one answers in the ANSI code page.
    constexpr DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return {};
    std::wstring line = oneLine(std::wstring_view(buffer, length));
    ::LocalFree(buffer);
    return line;
}

std::string fallback(unsigned long code)
{
    char text[48];
    std::snprintf(text, sizeof text, code < 0x10000 ? "system error %lu" : "system error 0x%08lX", code);
    return text;
}

// what() with the system's words in UTF-8; the code stays the standard one.
class SystemError final : public std::system_error {
public:
    SystemError(unsigned long code, const std::string& what)
        : std::system_error(static_cast<int>(code), std::system_category()),
          m_text(what + ": " + systemMessage(code))
    {
    }
    const char* what() const noexcept override { return m_text.what(); }

private:
    // Copied without throwing, as an exception's members must be.
    std::runtime_error m_text;
};

} // namespace

std::string systemMessage(unsigned long code)
{
    // The user's default language first; where the system lacks its texts,
    // language 0 lets the system pick (its own, at last US English).
    for (const DWORD language : {DWORD(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)), DWORD(0)}) {
        const std::wstring text = formatted(code, language);
        if (!text.empty()) {
            try {
                return narrow(text);
            } catch (const std::runtime_error&) {
                break;
            }
        }
    }
    return fallback(code);
}

void throwSystemError(unsigned long code, const std::string& what)
{
    throw SystemError(code, what);
}

} // namespace brimvale::platform::win

namespace brimvale::platform {

std::string errorText(const std::error_code& error)
{
    // std::filesystem reports the system's codes in std::system_category.
    if (error.category() == std::system_category())
        return win::systemMessage(static_cast<unsigned long>(error.value()));
    // Other categories' words come from the C runtime, in the ANSI code page
    // (plain ASCII reads the same in it).
    const std::string ansi = error.message();
    const int size = static_cast<int>(ansi.size());
    const int n = ansi.empty() ? 0 : ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (n <= 0)
        return ansi;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), n);
    return win::narrow(wide);
}

} // namespace brimvale::platform
