// The swap script reaches cmd.exe in the console's code page: a folder name
// with letters outside ASCII must arrive as the same letters.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

using brimvale::platform::encodeForCommandScript;

TEST(ScriptEncoding, AsciiIsUnchanged)
{
    const std::string text = "xcopy \"C:\\Games\\Brim Vale\\*\" /E\n";
    EXPECT_EQ(encodeForCommandScript(text), text);
}

TEST(ScriptEncoding, LettersOfTheOemCodePageAreWrittenInIt)
{
    // "é" and "Ж" in UTF-8; each is one byte in the OEM code pages that have it.
    const std::string latin = "C:\\Caf\xc3\xa9";
    const std::string cyrillic = "C:\\\xd0\x96";
    for (const std::string& text : {latin, cyrillic}) {
        const std::string bytes = encodeForCommandScript(text);
        wchar_t wide[16] = {};
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide, 16);
        BOOL lossy = FALSE;
        char expected[16] = {};
        const int m =
            ::WideCharToMultiByte(::GetOEMCP(), WC_NO_BEST_FIT_CHARS, wide, n, expected, 16, nullptr, &lossy);
        if (lossy)
            EXPECT_EQ(bytes, text) << "a letter the code page lacks keeps the whole text in UTF-8";
        else
            EXPECT_EQ(bytes, std::string(expected, std::size_t(m)));
    }
    // Code page 437 (Wine's default) has "é" as 0x82 and no Cyrillic.
    if (::GetOEMCP() == 437) {
        EXPECT_EQ(encodeForCommandScript(latin), "C:\\Caf\x82");
        EXPECT_EQ(encodeForCommandScript(cyrillic), cyrillic);
    }
}
