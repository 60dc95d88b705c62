// The ProductVersion lookup, against small executables whose version
// resources windres built from fixtures/versions.rc.
#include "platform/win/product_version.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using brimvale::platform::win::productVersionOf;
using brimvale::wintest::binFolder;

namespace {

std::string versionOf(const std::string& fixture)
{
    return productVersionOf(binFolder() / ("ver-" + fixture + ".exe"));
}

constexpr WORD kEnglishUs = 0x0409;

} // namespace

TEST(ProductVersion, FourPairLookup)
{
    struct Case {
        const char* fixture;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "1.4.0+17"},
        {"cp1252", "2.5.0"},           // first pair has no ProductVersion
        {"first_pair", "3.0.0-first"}, // the first pair wins over all others
        {"empty_value", "4.0.0"},      // an empty value counts as none
        {"none", ""},                  // only the first translation entry is used
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(versionOf(c.fixture), c.expected);
    }
}

// The second and fourth pairs use the user's default language; the fixtures
// assume en-US, which the test run's Wine prefix has.
TEST(ProductVersion, UserLanguagePairs)
{
    if (::GetUserDefaultLangID() != kEnglishUs)
        GTEST_SKIP() << "user default language is not en-US";
    EXPECT_EQ(versionOf("user_language"), "5.0.0-user"); // second pair before the third
    EXPECT_EQ(versionOf("user_language_1252"), "6.0.0");
}

TEST(ProductVersion, MissingResourceOrTranslationIsAnError)
{
    for (const char* fixture : {"no-resource", "no_translation"}) {
        SCOPED_TRACE(fixture);
        EXPECT_THROW(versionOf(fixture), std::runtime_error);
    }
    EXPECT_THROW(productVersionOf(binFolder() / "does-not-exist.exe"), std::runtime_error);
}

TEST(ProductVersion, RunningExecutable)
{
    EXPECT_EQ(brimvale::platform::productVersion(), "9.8.7+wine");
    const auto self = brimvale::platform::executablePath();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "brimvale_windows_tests.exe");
    EXPECT_NE(self.wstring().rfind(L"\\\\?\\", 0), 0u) << "the \\\\?\\ prefix is stripped";
}
