// Qt-free operating-system layer. Each function has a Windows implementation
// (win/) and a POSIX one (posix/); callers never see which one they got.
//
// Failures throw a std::runtime_error saying what failed: for files,
// processes and paths a std::system_error with the system's code, so that
// what() ends with the system's words, in UTF-8 like all text here (on
// Windows in the player's language). An answer that is no failure (data
// not ours to open, a file already there) is a plain value.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace brimvale::platform {

using Bytes = std::vector<std::uint8_t>;

// The words of an error code as UTF-8, for a message shown to the player.
// Windows: the system's own text in the player's language for the system's
// codes (std::filesystem's among them), as the Windows layer's exceptions
// carry it; use this, not message(), whose text is in the ANSI code page.
std::string errorText(const std::error_code& error);

// Absolute path of the running executable, links resolved.
// Throws std::system_error when the OS cannot tell.
std::filesystem::path executablePath();

// Product version text of the running executable (UTF-8), "+build" suffix
// included. Windows: the ProductVersion string of the version resource;
// POSIX: the version compiled into the build.
// Throws std::runtime_error when the executable has no readable version
// resource or no translation list.
std::string productVersion();

// Protects bytes so that only the current OS user can read them back.
// Throws std::runtime_error on failure.
Bytes protectForCurrentUser(std::span<const std::uint8_t> plain);

// Reverses protectForCurrentUser. Answers nullopt when the data was not
// protected by this user (or was tampered with); never throws for that.
std::optional<Bytes> unprotectForCurrentUser(std::span<const std::uint8_t> sealed);

// Starts `program` with `args` as a detached process: no standard handles
// shared, no window, not waited for, it outlives the caller. Returns once
// the process exists. Throws std::system_error when it cannot be started.
void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Variables added to (or replacing) the caller's environment for a child.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the command script `script` detached, as startDetached does, with
// the caller's environment plus `extra`. Windows: "cmd.exe" with "/C" and the
// script's path, passed so that cmd keeps the path whole whatever it holds
// (blanks next to "&", "(", "^" and the like). POSIX: "/bin/sh" and the path.
// The interpreter holds a lock on the script file for as long as it runs;
// the programs it starts do not inherit it (POSIX: the lock is descriptor 9,
// which the script must close for long-lived children).
// Throws std::system_error when it cannot be started.
void startCommandScript(const std::filesystem::path& script, const Environment& extra);

// True while an interpreter started by startCommandScript runs `script`.
// A missing or unreadable script file counts as not running.
bool commandScriptRunning(const std::filesystem::path& script);

// True when the running executable's file has been replaced or removed
// since this process started (POSIX: the path now names another file).
// Windows never lets a running image be replaced: always false.
bool executableReplaced();

// The bytes of a command script for the system's command interpreter, from
// its UTF-8 text. Windows' interpreter reads scripts in the console's OEM
// code page, so the text is written there when every character has a place
// in it (a folder with Cyrillic letters then survives); otherwise, and on
// POSIX, the UTF-8 text is kept. ASCII text is the same bytes either way.
std::string encodeForCommandScript(const std::string& utf8);

// Makes standard output take the diagnostic lines' bytes as they are: on
// Windows the C runtime would otherwise turn each line feed into CR LF.
// Idempotent; a no-op on POSIX.
void useBinaryStandardOutput();

// Ends the process with `code` once everything of the program has been
// closed: standard output is flushed; on Windows the libraries' exit
// routines are skipped (see the Windows layer), on POSIX it is exit().
[[noreturn]] void endProcess(int code);

// Process id of the running process.
std::int64_t currentProcessId();

// Lets the process `processId` bring its window to the front although it is
// not the foreground process. Windows only lets the foreground process (the
// one the user just started) grant that; elsewhere windows are raised freely
// and this does nothing. Failure is silent: the window then only flashes.
void allowForegroundActivation(std::int64_t processId);

// Who may read a file that writeFileSafely or createFileSafely makes.
// OwnerOnly is mode 0600 on POSIX; on Windows the file takes its folder's
// access rules either way (the folders we use belong to the user).
enum class FileAccess { Usual, OwnerOnly };

// Makes `content` the whole content of `path` in one step: it goes to a new
// file beside `path`, every write is checked, the data is flushed to the
// storage device, and only then does the new file take the place of `path`.
// On any failure the new file is removed and a file already at `path` stays
// exactly as it was. A symbolic link at `path` is refused, never followed.
// Throws std::system_error (what() ends with the system's reason, e.g. "No
// space left on device") or std::runtime_error for a refused link.
void writeFileSafely(const std::filesystem::path& path, std::span<const std::uint8_t> content,
                     FileAccess access);

// The same, but never replaces anything: answers false, and leaves no trace,
// when `path` exists already (another process got there first).
bool createFileSafely(const std::filesystem::path& path, std::span<const std::uint8_t> content,
                      FileAccess access);

// SHA-256 over bytes handed in piece by piece, computed by the system's own
// implementation (it uses the processor's hash instructions where there are
// any: several times faster than a portable one on a large package).
// Throws std::runtime_error when the system refuses to hash.
class Sha256 final {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What tells one state of a file from another without reading it: which
// file it is on which volume, its size, and the times of its last write and
// of its last change of any kind (the latter cannot be set back by a
// program). Equal stamps taken at two moments mean the file was neither
// written to nor replaced in between.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// nullopt when the file cannot be looked at.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

} // namespace brimvale::platform
