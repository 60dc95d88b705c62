// Building a CreateProcessW command line that the child's argument parser
// (CommandLineToArgvW and the C runtime) splits back into the same arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brimvale::platform::win {

// An empty argument, or one holding a blank, tab, line feed, vertical tab or
// double quote, is enclosed in double quotes; inside them a quote is escaped
// with a backslash, and backslashes are doubled where they precede a quote
// (the closing one included). Anything else passes unchanged.
std::wstring quoteArgument(std::wstring_view argument);

// The program first, then the arguments, each quoted, separated by one blank.
std::wstring buildCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments);

// `program` /C ""<script>"": cmd strips the outer pair of quotes whenever
// the text after /C is not one plain quoted name (a blank beside "&", "(",
// "^", "@" or "|" makes it so), and the inner pair keeps the path whole.
std::wstring buildCmdScriptCommandLine(std::wstring_view program, std::wstring_view script);

} // namespace brimvale::platform::win
