/*
 * Keeps what a rollback needs before an update overwrites the installation, and reads it back at
 * later starts. keepPreviousRelease() copies the files about to be replaced and then writes a list
 * of the versions and of the paths the package adds. The swap script and the launcher afterwards
 * communicate through small files in the update folder: the confirmation, the end mark, the
 * rollback marker and the list itself. The existence of such a file is often the whole message, so
 * the order in which they are written and removed matters.
 */
#include "update/previous_release.h"

#include "core/fs_path.h"
#include "core/safe_file.h"
#include "update/layout_names.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;

// Compared as a whole line on reading; a list with a different first line is treated as no list.
constexpr char listHeader[] = "brimvale-previous 1";
// A list names one line per file the package adds: far below this.
constexpr qint64 listLimit = 8 * 1024 * 1024;

QString inUpdate(const InstallLayout& layout, const char* name)
{
    return joinPath(layout.updateFolder, QString::fromUtf8(name));
}

// Forward slashes on every platform: the folder sort counts them, safeRelative() splits on them,
// and the sh script uses the paths as they are.
QString relativeText(const fs::path& relative)
{
    const std::u8string text = relative.generic_u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
}

bool present(const fs::path& path)
{
    // The link itself is examined, not its target, so a dangling link counts as present and is
    // kept rather than noted as an added file.
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The reason a step failed, in the form the installation reports.
QString problem(const fs::path& path, const std::error_code& error)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size())) +
           QString::fromUtf8(": ") + fsErrorText(error);
}

// Walks the unpacked update and sorts each entry by what the installation has at the same place. A
// path not there yet goes into the added lists, for a rollback to delete; an existing file or link
// is copied aside, for a rollback to put back. Installed files that the update does not touch are
// not copied.
std::optional<QString> keepCopies(const InstallLayout& layout, KeptRelease& kept)
{
    const fs::path work = fsPath(layout.workFolder);
    const fs::path inst = fsPath(layout.installFolder);
    const fs::path previous = fsPath(inUpdate(layout, names::previousFolder));
    std::error_code error;
    fs::create_directories(previous, error);
    if (error)
        return problem(previous, error);
    // The loop also ends when a step to the next entry fails; the check after it tells that from a
    // finished walk, so a partly walked folder is not reported as kept.
    for (fs::recursive_directory_iterator it(work, error), end; !error && it != end; it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(work);
        const fs::path installed = inst / relative;
        const fs::file_type type = it->symlink_status(error).type();
        if (error)
            break;
        if (type == fs::file_type::directory) {
            // Existing folders need no entry: their kept files bring the parents along, and a
            // rollback must not remove them.
            if (!present(installed))
                kept.addedFolders << relativeText(relative);
            continue;
        }
        if (!present(installed)) {
            kept.addedFiles << relativeText(relative);
            continue;
        }
        // A folder where the package has a file stops the copy itself, so
        // it is never replaced and needs no copy.
        const fs::file_type installedType = fs::symlink_status(installed, error).type();
        if (error || installedType == fs::file_type::directory)
            continue;
        // copy_file does not create folders, so the parent has to exist first.
        fs::create_directories((previous / relative).parent_path(), error);
        // The link is kept as a link; copy_file would follow it and store the target's contents
        // instead.
        if (!error && installedType == fs::file_type::symlink)
            fs::copy_symlink(installed, previous / relative, error);
        else if (!error)
            fs::copy_file(installed, previous / relative, fs::copy_options::overwrite_existing, error);
        if (error)
            return problem(installed, error);
    }
    if (error)
        return problem(work, error);
    // Deepest first, so each is empty by the time it is removed.
    std::stable_sort(kept.addedFolders.begin(), kept.addedFolders.end(),
                     [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    return std::nullopt;
}

QByteArray listText(const KeptRelease& kept)
{
    // The first three lines have fixed places that readKeptRelease() relies on. An added file
    // gives a line such as "file data/new.bin". Folders keep their sorted order, so a script
    // written later from the list still removes the deepest first.
    QByteArray text =
        QByteArray(listHeader) + "\nfrom " + kept.from.toUtf8() + "\nto " + kept.to.toUtf8() + '\n';
    for (const QString& file : kept.addedFiles)
        text += "file " + file.toUtf8() + '\n';
    for (const QString& folder : kept.addedFolders)
        text += "folder " + folder.toUtf8() + '\n';
    return text;
}

// At most `limit` bytes of a small file of ours, or nullopt when it is
// missing, unreadable or larger: a damaged or planted file must not cost
// the start its memory.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than allowed is requested, so that an oversized file shows itself: with a
    // limit of 256, a result of 257 bytes is refused and 256 is accepted.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> readText(const QString& path, qint64 limit)
{
    const std::optional<QByteArray> bytes = readSmallFile(path, limit);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error as well. Invalid bytes refuse the
    // whole text, since replacement characters would turn a path into a different one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// A relative path that stays inside the installation, as unpacking made it.
bool safeRelative(const QString& path)
{
    // These paths end up in the script's rm and rmdir commands behind the installation folder. A
    // leading slash, a backslash or a colon could give a path another meaning on some platform.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':'))
        return false;
    // Empty parts catch "a//b" and "a/". A part must equal ".." to be refused, so "a/../b" fails
    // while "a/..b" passes.
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString& part) { return part.isEmpty() || part == u"." || part == u".."; });
}

} // namespace

SwapPlan KeptRelease::plan() const
{
    // Only the added paths come from the list; the other fields keep their defaults, and
    // settlePendingSwap() sets resumeRollback itself when a rollback has to be finished.
    SwapPlan plan;
    for (const QString& file : addedFiles)
        plan.addedFiles.push_back(file.toStdString());
    for (const QString& folder : addedFolders)
        plan.addedFolders.push_back(folder.toStdString());
    return plan;
}

// Has to finish before the swap replaces anything. The list is written last, so its presence says
// that the copies are complete; without a list, settlePendingSwap() finds nothing to complete or
// undo and cleans up.
std::optional<QString> keepPreviousRelease(const InstallLayout& layout, const QString& from,
                                           const QString& to)
{
    // An earlier run's copies and marks describe another installation state.
    std::error_code ignored;
    fs::remove_all(fsPath(inUpdate(layout, names::previousFolder)), ignored);
    for (const char* name :
         {names::previousList, names::confirmedFile, names::endedFile, names::rollbackMarker})
        fs::remove(fsPath(inUpdate(layout, name)), ignored);
    KeptRelease kept{from, to, {}, {}};
    std::optional<QString> failure = keepCopies(layout, kept);
    if (!failure) {
        try {
            saveFile(inUpdate(layout, names::previousList), listText(kept));
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failure) {
        // Copies without a list are of no use to a rollback, so a failed attempt takes them away
        // again.
        fs::remove_all(fsPath(inUpdate(layout, names::previousFolder)), ignored);
    }
    return failure;
}

std::optional<KeptRelease> readKeptRelease(const InstallLayout& layout)
{
    const std::optional<QString> text = readText(inUpdate(layout, names::previousList), listLimit);
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(u'\n', Qt::SkipEmptyParts);
    // A list without added paths is valid, so three lines are enough. The offsets below skip these
    // prefixes: "from 1.4.0" yields "1.4.0".
    if (lines.size() < 3 || lines[0] != QLatin1String(listHeader) || !lines[1].startsWith(u"from ") ||
        !lines[2].startsWith(u"to "))
        return std::nullopt;
    KeptRelease kept{lines[1].mid(5), lines[2].mid(3), {}, {}};
    for (qsizetype i = 3; i < lines.size(); ++i) {
        // Split at the first space only, so paths may contain spaces: "file my data/a.txt" gives
        // "file" and "my data/a.txt".
        const QString kind = lines[i].section(u' ', 0, 0);
        const QString path = lines[i].section(u' ', 1);
        // One bad line refuses the whole list rather than acting on part of it.
        if (!safeRelative(path) || (kind != u"file" && kind != u"folder"))
            return std::nullopt;
        (kind == u"file" ? kept.addedFiles : kept.addedFolders) << path;
    }
    return kept;
}

void removeSwapLeftovers(const InstallLayout& layout, bool withScript)
{
    // The list goes after the copies it vouches for; the marks last, so a
    // clean-up cut short is taken up again at the next start.
    std::error_code ignored;
    fs::remove_all(fsPath(layout.workFolder), ignored);
    fs::remove(fsPath(layout.packageFile), ignored);
    fs::remove_all(fsPath(inUpdate(layout, names::previousFolder)), ignored);
    QStringList files = layout.scriptLeftovers();
    files << inUpdate(layout, names::previousList) << inUpdate(layout, names::confirmedFile)
          << inUpdate(layout, names::endedFile) << inUpdate(layout, names::rollbackMarker);
    // Added at the end, so the script goes after the files it works with.
    if (withScript)
        files << layout.scriptFile;
    for (const QString& file : files)
        fs::remove(fsPath(file), ignored);
}

bool confirmPendingSwap(const InstallLayout& layout, const QString& localVersion, bool startedBySwap)
{
    // Without a list no swap is waiting. With a rollback marker the files are being put back, and
    // a confirmation from the launcher started meanwhile would be about the wrong release.
    if (!QFileInfo::exists(inUpdate(layout, names::previousList)) ||
        QFileInfo::exists(inUpdate(layout, names::rollbackMarker)))
        return false;
    const std::optional<KeptRelease> kept = readKeptRelease(layout);
    // A launcher that the script did not start may confirm only if it is the version swapped in;
    // otherwise the old launcher could vouch for the new one.
    if (!kept || (!startedBySwap && kept->to != localVersion))
        return false;
    try {
        // The script and swapConfirmed() test only whether this file exists, not what it contains.
        saveFile(inUpdate(layout, names::confirmedFile), "confirmed\n");
    } catch (const std::exception&) {
        return false; // the script then puts the previous version back
    }
    return true;
}

bool swapConfirmed(const InstallLayout& layout)
{
    return QFileInfo::exists(inUpdate(layout, names::confirmedFile));
}

std::optional<QString> interruptedRollback(const InstallLayout& layout)
{
    const QString marker = inUpdate(layout, names::rollbackMarker);
    if (!QFileInfo::exists(marker))
        return std::nullopt;
    // "rollback|<reason>", as the script wrote it; anything else is a rollback.
    const QString reason = readText(marker, 256).value_or(QString()).trimmed().section(u'|', 1);
    // For "rollback|<reason>" the text after the bar is the reason. The marker's existence alone
    // means an unfinished rollback, so an empty or unreadable one still gives a result, the plain
    // rollback reason.
    return reason == QString::fromUtf8(swapCopyFailed) || reason == QString::fromUtf8(swapLauncherCopyFailed)
               ? reason
               : QString::fromUtf8(swapRolledBack);
}

std::optional<QString> refusedVersion(const InstallLayout& layout)
{
    const std::optional<QString> text = readText(inUpdate(layout, names::refusedFile), 256);
    // A blank file refuses nothing, just like an absent one.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

void refuseVersion(const InstallLayout& layout, const QString& version)
{
    try {
        // The file holds a single version, so refusing another one replaces the earlier refusal.
        saveFile(inUpdate(layout, names::refusedFile), version.toUtf8());
    } catch (const std::exception&) {
        // Without it the version is offered again: the rollback repeats.
    }
}

void forgetRefusedVersion(const InstallLayout& layout)
{
    QFile::remove(inUpdate(layout, names::refusedFile));
}

} // namespace brimvale::update
