#include "platform/win/command_line.h"

namespace brimvale::platform::win {

std::wstring quoteArgument(std::wstring_view argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);

    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows; then each one
        // needs an escape, and so does the quote.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    // Our closing quote follows the trailing backslashes: double them.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring buildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments)
{
    std::wstring line = quoteArgument(program);
    for (const auto& argument : arguments) {
        line += L' ';
        line += quoteArgument(argument);
    }
    return line;
}

std::wstring buildCmdScriptCommandLine(std::wstring_view program, std::wstring_view script)
{
    return quoteArgument(program) + L" /C \"\"" + std::wstring(script) + L"\"\"";
}

} // namespace brimvale::platform::win
