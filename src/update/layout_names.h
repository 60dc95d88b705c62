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

} // namespace brimvale::update::names
