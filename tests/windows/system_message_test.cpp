// The system's reasons reach the launcher as UTF-8 in the player's language,
// whatever the ANSI code page: Russian when the run says so (run-wine-tests.sh
// names the language in BRIMVALE_EXPECT_LANGUAGE), on one line, without the
// final full stop, and never a bare number where the system has words.
#include "platform/platform.h"
#include "platform/win/system_message.h"
#include "platform/win/wide_string.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace {

using namespace brimvale;
using platform::win::systemMessage;
namespace fs = wintest::fs;

bool russianRun()
{
    const char* language = std::getenv("BRIMVALE_EXPECT_LANGUAGE");
    return language && std::string(language) == "ru";
}

// widen() throws on text that is not valid UTF-8.
bool hasCyrillic(const std::string& utf8)
{
    for (const wchar_t c : platform::win::widen(utf8))
        if (c >= 0x0400 && c <= 0x04FF)
            return true;
    return false;
}

std::string fromAnsi(const std::string& bytes)
{
    std::wstring wide(bytes.size(), L'\0');
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), int(wide.size()));
    wide.resize(std::size_t(n > 0 ? n : 0));
    return platform::win::narrow(wide);
}

// What a reason shown after "…: " must be, in any language.
void expectReadableReason(const std::string& text)
{
    ASSERT_NO_THROW(platform::win::widen(text)) << "not UTF-8";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("system error"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
    if (russianRun())
        EXPECT_TRUE(hasCyrillic(text)) << text;
}

TEST(SystemMessage, IsTheSystemsTextInThePlayersLanguage)
{
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                             ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
        SCOPED_TRACE(code);
        const std::string text = systemMessage(code);
        expectReadableReason(text);
        // The words the C++ library's narrow text carries too, once that is
        // read in its own code page, the ANSI one: the same text, not garbage.
        EXPECT_EQ(text, fromAnsi(std::system_category().message(int(code))));
    }
}

TEST(SystemMessage, NamesTheNumberWhenTheSystemHasNoText)
{
    // Codes with the customer bit are never the system's.
    EXPECT_EQ(systemMessage(0x20000005), "system error 0x20000005");
    EXPECT_EQ(systemMessage(0xFFFF), "system error 65535");
}

// One real failure of the layer: what() is the layer's words, the path as
// given and the system's reason, all UTF-8; the code is still the system's.
TEST(SystemMessage, LayerFailureCarriesTheReason)
{
    wintest::TempFolder folder("system-message");
    const fs::path target = folder.path() / L"Игры" / L"session.json";
    const std::uint8_t byte = 'x';
    try {
        platform::writeFileSafely(target, {&byte, 1}, platform::FileAccess::Usual);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(e.code().category(), std::system_category());
        const std::string reason = systemMessage(ERROR_PATH_NOT_FOUND);
        expectReadableReason(reason);
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + platform::win::narrow(target.wstring()) + ": " + reason);
        EXPECT_EQ(platform::errorText(e.code()), reason);
    }
}

// std::filesystem's failures (the update's folder work) read the same way.
TEST(SystemMessage, StandardLibraryCodesReadInThePlayersLanguage)
{
    wintest::TempFolder folder("system-message");
    const fs::path held = folder.path() / L"held.txt";
    wintest::writeFile(held, "x");
    // Open without delete sharing: the file cannot go while this is open.
    const HANDLE file =
        ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::error_code error;
    fs::remove(held, error);
    ::CloseHandle(file);
    ASSERT_TRUE(error);
    expectReadableReason(platform::errorText(error));

    const std::string generic =
        platform::errorText(std::make_error_code(std::errc::no_such_file_or_directory));
    ASSERT_NO_THROW(platform::win::widen(generic));
    EXPECT_FALSE(generic.empty());
}

} // namespace
