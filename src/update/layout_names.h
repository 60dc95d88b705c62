// The names of what an installation keeps in and beside the update folder.
// The launcher and the swap scripts it writes must agree on every one.
#pragma once

namespace brimvale::update::names {

inline constexpr char updateFolder[] = "update";
inline constexpr char packageFile[] = "launcher-update.zip";
inline constexpr char workFolder[] = "launcher_update_work";
inline constexpr char cmdScript[] = "swap_update.cmd";
inline constexpr char shScript[] = "swap_update.sh";
inline constexpr char recordFile[] = "last_update.txt";

// Kept until the new launcher has shown that it starts: copies of the
// installed files the package replaces, and the list that makes them whole
// (the versions and the files the package adds), written last.
inline constexpr char previousFolder[] = "launcher_update_previous";
inline constexpr char previousList[] = "launcher_update_previous.txt";
// Written by the new launcher once its window is up and its checks passed.
inline constexpr char confirmedFile[] = "launcher_update_confirmed";
// Written when the launcher the script started ended before confirming.
inline constexpr char endedFile[] = "launcher_update_ended";
// The cmd script's wrapper that runs the new launcher and notes its end.
inline constexpr char runScript[] = "launcher_update_run.cmd";
// Written by the script once it has begun putting the kept files back.
inline constexpr char rollbackMarker[] = "launcher_update_rollback";
// The version a rollback refused on this machine, until another is offered.
inline constexpr char refusedFile[] = "launcher_update_refused.txt";

} // namespace brimvale::update::names
