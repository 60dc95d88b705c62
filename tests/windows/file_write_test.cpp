// Whole-file writes on Windows: the new content in place or the old file
// untouched, never a temporary file left behind, and the system's reason.
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <system_error>

namespace {

using namespace brimvale;
using wintest::fs::path;

// A view without a copy: the string must outlive the span. A temporary, as in bytes("new"), lives
// until the end of the full expression and so through the call it is passed to.
std::span<const std::uint8_t> bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Counts direct entries only, without "." and "..". A result of 1 means just the target is there;
// a leftover temporary file would make it 2.
std::ptrdiff_t entries(const path& folder)
{
    return std::distance(wintest::fs::directory_iterator(folder), wintest::fs::directory_iterator());
}

TEST(FileWrite, ReplacesTheWholeFile)
{
    wintest::TempFolder folder("file-write");
    const path file = folder.path() / L"session.json";
    // Longer on purpose: 26 characters against 3, so writing over the start without truncating
    // would leave 23 old ones behind.
    wintest::writeFile(file, "an earlier, longer content");
    platform::writeFileSafely(file, bytes("new"), platform::FileAccess::OwnerOnly);
    EXPECT_EQ(wintest::readFile(file), "new");
    EXPECT_EQ(entries(folder.path()), 1);
}

// The target cannot be replaced while another program holds it open without
// sharing deletion; the earlier content must survive that.
TEST(FileWrite, KeepsTheOldFileWhenItCannotBeReplaced)
{
    wintest::TempFolder folder("file-write");
    const path file = folder.path() / L"last_update.txt";
    wintest::writeFile(file, "1.0.0|1");
    HANDLE held =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(platform::writeFileSafely(file, bytes("2.0.0|2"), platform::FileAccess::Usual),
                 std::system_error);
    ::CloseHandle(held);
    EXPECT_EQ(wintest::readFile(file), "1.0.0|1");
    // The failed write has to clean up after itself too.
    EXPECT_EQ(entries(folder.path()), 1);
}

TEST(FileWrite, NamesTheSystemsReason)
{
    wintest::TempFolder folder("file-write");
    try {
        // The parent folder does not exist, and the write is expected to report that rather than
        // create it.
        platform::writeFileSafely(folder.path() / L"missing" / L"x.txt", bytes("x"),
                                  platform::FileAccess::Usual);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_PATH_NOT_FOUND);
        // Looks for this fragment only, as what() also carries the system's own text.
        EXPECT_NE(std::string(e.what()).find("cannot write "), std::string::npos);
    }
}

TEST(FileWrite, CreateNeverReplaces)
{
    wintest::TempFolder folder("file-write");
    const path file = folder.path() / L"protect.key";
    EXPECT_TRUE(platform::createFileSafely(file, bytes("first"), platform::FileAccess::OwnerOnly));
    // An existing file is reported by false, not by an exception.
    EXPECT_FALSE(platform::createFileSafely(file, bytes("second"), platform::FileAccess::OwnerOnly));
    EXPECT_EQ(wintest::readFile(file), "first");
    EXPECT_EQ(entries(folder.path()), 1);
}

} // namespace
