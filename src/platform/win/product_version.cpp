/*
 * Reads the product version text from an executable's version resource, for the launcher itself or
 * any given file. The whole resource is loaded into one buffer, its first translation entry
 * supplies a language and code page, and those choose the string table to query, with fallbacks. A
 * missing resource or translation list throws, while a resource without a usable version text
 * gives an empty string.
 */
#include "platform/win/product_version.h"

#include "platform/platform.h"
#include "platform/win/system_message.h"
#include "platform/win/wide_string.h"

#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <vector>

namespace brimvale::platform::win {
namespace {

// Laid over the raw resource bytes, so the order and size of the two fields must stay as they are.
struct Translation {
    WORD language;
    WORD codePage;
};

// Both numbers become four hex digits: language 0x0409 with code page 1252 (0x04e4) gives
// "\StringFileInfo\040904e4\ProductVersion", which is 39 characters and fits the buffer.
std::wstring productVersionKey(WORD language, WORD codePage)
{
    wchar_t key[64];
    std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", language, codePage);
    return key;
}

// The error is taken before the text is made: making it may call the system.
[[noreturn]] void fail(const char* what, const std::wstring& path)
{
    const DWORD error = ::GetLastError();
    throwSystemError(error, what + narrow(path));
}

} // namespace

std::string productVersionOf(const std::filesystem::path& file)
{
    const std::wstring path = file.wstring();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        fail("no readable version resource in ", path);
    std::vector<unsigned char> info(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, info.data()))
        fail("cannot read the version resource of ", path);

    void* data = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &data, &length) ||
        length < sizeof(Translation))
        throw std::runtime_error("the version resource of " + narrow(path) + " has no translation list");
    // VerQueryValueW returns pointers into `info`, so that buffer must outlive each use of `data`.
    const Translation first = *static_cast<const Translation*>(data);
    const WORD userLanguage = ::GetUserDefaultLangID();

    // The file's own pair comes first; the later ones swap in the user's language, then code page
    // 1252, for files whose string table does not match their translation entry.
    const Translation tries[] = {
        {first.language, first.codePage},
        {userLanguage, first.codePage},
        {first.language, 1252},
        {userLanguage, 1252},
    };
    for (const Translation& t : tries) {
        const std::wstring key = productVersionKey(t.language, t.codePage);
        if (!::VerQueryValueW(info.data(), key.c_str(), &data, &length) || length == 0)
            continue;
        // The reported length may or may not count the terminator.
        const auto* text = static_cast<const wchar_t*>(data);
        // "1.2" comes out as 3 characters whether the length was reported as 3 or 4.
        const std::size_t chars = wcsnlen(text, length);
        if (chars > 0)
            return narrow(std::wstring_view(text, chars));
    }
    return {};
}

} // namespace brimvale::platform::win

namespace brimvale::platform {

// Read afresh on each call: the caller keeps the value for the process.
std::string productVersion()
{
    return win::productVersionOf(executablePath());
}

} // namespace brimvale::platform
