// Quoting of the child's command line: the fixed cases, and that the
// parsers on the other side split it back into the very same arguments.
#include "platform/win/command_line.h"
#include "platform/win/wide_string.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <shellapi.h>

using namespace brimvale::platform::win;
using namespace brimvale::wintest;

namespace {

// Arguments the quoting has to get right, for the round trips below.
const std::vector<std::wstring> kAwkward{
    L"plain",
    L"",
    L"two words",
    L"tab\there",
    L"say \"hi\"",
    LR"(C:\Program Files\Brimvale\)",
    LR"(C:\no\blanks\)",
    LR"(a\\"b)",
    LR"(\\server\share\x y)",
    L"\"",
    L"\\",
    L" ",
    L"ünïcödé пути",
};

std::vector<std::wstring> splitLikeTheChild(const std::wstring& line)
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out(argv, argv + argc);
    ::LocalFree(argv);
    return out;
}

} // namespace

TEST(CommandLine, QuotingTable)
{
    struct Case {
        const wchar_t* argument;
        const wchar_t* quoted;
    };
    const Case cases[] = {
        {L"/C", L"/C"},
        {L"", LR"("")"},
        {LR"(C:\dir\script.cmd)", LR"(C:\dir\script.cmd)"}, // backslashes alone stay as they are
        {LR"(C:\Program Files\x\swap_update.cmd)", LR"("C:\Program Files\x\swap_update.cmd")"},
        {L"a\tb", L"\"a\tb\""},
        {LR"(say "hi")", LR"("say \"hi\"")"},
        {LR"(a\"b)", LR"("a\\\"b")"},
        {LR"(C:\Program Files\)", LR"("C:\Program Files\\")"}, // before the closing quote: doubled
        {LR"(x y\\)", LR"("x y\\\\")"},
        {LR"(a\b c)", LR"("a\b c")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.argument));
        EXPECT_EQ(quoteArgument(c.argument), c.quoted);
    }
    EXPECT_EQ(buildCommandLine(L"cmd.exe", {L"/C", LR"(C:\a b\swap_update.cmd)"}),
              LR"(cmd.exe /C "C:\a b\swap_update.cmd")");
}

TEST(CommandLine, ParsesBackToTheSameArguments)
{
    const std::wstring line =
        buildCommandLine(LR"(C:\Program Files\Brimvale\brimvale-launcher.exe)", kAwkward);
    std::vector<std::wstring> expected{LR"(C:\Program Files\Brimvale\brimvale-launcher.exe)"};
    expected.insert(expected.end(), kAwkward.begin(), kAwkward.end());
    EXPECT_EQ(splitLikeTheChild(line), expected);
}

// The real thing: a started child reads exactly the arguments we passed.
TEST(CommandLine, ChildReceivesTheArguments)
{
    TempFolder dir("bv-args");
    const fs::path out = dir.path() / "received.txt";
    std::vector<std::string> args{"args", out.string()};
    std::string expected;
    for (const auto& a : kAwkward) {
        args.push_back(narrow(a));
        expected += narrow(a) + "\n";
    }
    brimvale::platform::startDetached(binFolder() / "helper.exe", args);
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(readFile(out), expected);
}
