// Unpacking arbitrary bytes as an update package. After every run the target
// itself checks what a hostile package must never achieve: nothing written
// beside the work folder, no link in it that leads out (so none was followed
// either: the bait file beside it stays as it was), and the heap never grows
// by more than a bounded amount, whatever sizes the archive claims.
#include "fuzz_check.h"
#include "update/zip_extractor.h"

#include <QString>

#include <sanitizer/allocator_interface.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace brimvale;
namespace fs = std::filesystem;

namespace {

// The extractor reads in 512 KiB pieces; libzip's inflate and bzip2 states
// add a few MiB. Anything near this bound means an entry is held whole.
constexpr size_t heapGrowthLimit = 24u << 20;

const char baitText[] = "outside";

struct Area {
    fs::path root, work, bait, archive;
};

Area& area()
{
    static Area a = [] {
        Area made;
        // Memory-backed when the system has it: on a busy disk every run's
        // files and folders cost journal waits that dwarf the unpacking.
        std::error_code noShm;
        const fs::path base =
            fs::is_directory("/dev/shm", noShm) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "brimvale-fuzz-zip-XXXXXX").string();
        const char* root = mkdtemp(pattern.data());
        if (!root)
            fuzz::finding("cannot make the run's folder");
        made.root = root;
        made.work = made.root / "update" / "launcher_update_work";
        made.bait = made.root / "update" / "bait.txt";
        made.archive = made.root / "update" / "launcher-update.zip";
        fs::create_directories(made.work);
        std::atexit([] { fs::remove_all(area().root); });
        std::ofstream(made.bait) << baitText;
        return made;
    }();
    return a;
}

bool tracking = false;
size_t heapAtStart = 0;
size_t heapPeak = 0;

void onAllocation(const volatile void*, size_t)
{
    if (tracking) {
        const size_t now = __sanitizer_get_current_allocated_bytes();
        if (now > heapPeak)
            heapPeak = now;
    }
}
void onRelease(const volatile void*) {}

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

bool strictlyInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void checkWorkFolder(const Area& a)
{
    const fs::path work = fs::canonical(a.work);
    for (auto it = fs::recursive_directory_iterator(a.work); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(it->path());
            fuzz::expect(target.is_relative(), "an absolute link was made", text(target));
            // Resolved by the system, through any chain of links; a loop of
            // links inside the folder leads nowhere and is harmless.
            std::error_code loop;
            const fs::path resolved = fs::weakly_canonical(it->path(), loop);
            if (loop)
                continue;
            fuzz::expect(strictlyInside(resolved, work), "a link leads out of the work folder",
                         text(it->path()) + QLatin1String(" -> ") + text(target));
        } else {
            fuzz::expect(fs::is_regular_file(status) || fs::is_directory(status),
                         "something other than files, folders and links was made", text(it->path()));
        }
    }
}

void checkBeside(const Area& a)
{
    std::set<fs::path> rootItems, updateItems;
    for (const auto& item : fs::directory_iterator(a.root))
        rootItems.insert(item.path().filename());
    for (const auto& item : fs::directory_iterator(a.root / "update"))
        updateItems.insert(item.path().filename());
    fuzz::expect(rootItems == std::set<fs::path>{"update"}, "something was written beside the update folder");
    fuzz::expect(updateItems == std::set<fs::path>{"launcher_update_work", "bait.txt", "launcher-update.zip"},
                 "something was written beside the work folder");
    std::ifstream bait(a.bait);
    std::string content((std::istreambuf_iterator<char>(bait)), std::istreambuf_iterator<char>());
    fuzz::expect(fs::is_regular_file(fs::symlink_status(a.bait)) && content == baitText,
                 "the file beside the work folder was changed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Area& a = area();
    fs::remove_all(a.work);
    fs::create_directory(a.work);
    {
        std::ofstream out(a.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    heapAtStart = __sanitizer_get_current_allocated_bytes();
    heapPeak = heapAtStart;
    tracking = true;
    update::ZipExtractor::extract(QString::fromStdString(a.archive.string()),
                                  QString::fromStdString(a.work.string()));
    tracking = false;

    fuzz::expect(heapPeak - heapAtStart <= heapGrowthLimit, "unpacking held too much memory",
                 QString::number((heapPeak - heapAtStart) >> 20) + QLatin1String(" MiB"));
    checkBeside(a);
    checkWorkFolder(a);
    return 0;
}
