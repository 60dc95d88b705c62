#!/usr/bin/env bash
# The installed Windows program is never stranded by a bad release, under
# Wine: version A is installed, then releases that cannot start are
# published one after another (a damaged DLL the executable imports, a
# launcher that exits at once, one that hangs, a truncated executable, a
# damaged platform plugin). A installs each, its cmd swap script starts the
# new launcher, gets no confirmation, puts A's files back byte for byte and
# starts A, which reaches its sign-in screen, says nothing more of that
# version and never fetches it again. The script is also ended in the middle
# of a rollback: the next start ends with A whole. A good release still installs.
# Usage: run-rollback-test.sh <A out dir> <B out dir> <devserver> <publish> <devsecrets dir> <port>
#                             <folder of the stand-ins and shims/> <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
program_test_args "$@"
[ -f "$bin/standin-broken.exe" ] && [ -f "$bin/standin-hanging.exe" ] ||
  fail "the stand-in launchers were not built in $bin"
install_a
# A's installation as it must come back: every file but the record.
snapshot() { (cd "$install" && find . -type f ! -path './update/*' ! -name last_update.txt -exec sha256sum {} + | sort -k2); }
pristine=$(snapshot)
log=$work/devserver.err

# make_package <name> <what to break>: B's package with one thing broken.
make_package() {
  local name=$1 folder=$work/packages/$1
  rm -rf "$folder"
  mkdir -p "$folder"
  unzip -q "$zip_b" -d "$folder"
  case $name in
  damaged-dll) head -c 300000 "$out_b/package/Qt6Core.dll" >"$folder/Qt6Core.dll" ;;
  exits-at-once) cp "$bin/standin-broken.exe" "$folder/brimvale-launcher.exe" ;;
  hangs) cp "$bin/standin-hanging.exe" "$folder/brimvale-launcher.exe" ;;
  truncated) head -c 65536 "$out_b/package/brimvale-launcher.exe" >"$folder/brimvale-launcher.exe" ;;
  # Left out, the plugin would be taken from A's installation (the swap
  # removes nothing); damaged, Qt finds none it can load and shows its box.
  broken-plugin) head -c 4096 "$out_b/package/platforms/qwindows.dll" >"$folder/platforms/qwindows.dll" ;;
  good) ;;
  esac
  (cd "$folder" && zip -qr "$work/packages/$name.zip" .)
}

# offer <package zip> <version>: the devserver's manifest names it from now on.
offer() { offer_package "$publish" "$secrets" "$port" "$work" "$1" "$2"; }

count() { grep -c -- "$1" "$log" || true; }
launcher_windows() { xdotool search --name '^Brimvale Launcher$' 2>/dev/null | wc -l; }

# start_a <tag>: starts the installed launcher, its output in <tag>.out.
start_a() {
  (cd "$work" && exec wine "$install_win\\brimvale-launcher.exe" >"$work/$1.out" 2>"$work/$1.err") &
}

# expect_rolled_back <tag> <version> <checks before>: A is back byte for byte,
# running with its window up, the version refused, the package fetched once.
expect_rolled_back() {
  local tag=$1 version=$2 before=$3
  for _ in $(seq 1500); do
    [ "$(count 'GET /launcher/version.json')" -ge $((before + 2)) ] &&
      [ "$(ls -A "$install/update" 2>/dev/null)" = launcher_update_refused.txt ] && break
    sleep 0.1
  done
  [ "$(ls -A "$install/update" 2>/dev/null)" = launcher_update_refused.txt ] ||
    fail "$tag: the update folder holds $(ls -A "$install/update" | tr '\n' ' '): $(cat "$work/$tag.out")"
  [ "$(cat "$install/update/launcher_update_refused.txt")" = "$version" ] || fail "$tag: $version was not refused"
  [ "$(snapshot)" = "$pristine" ] || fail "$tag: the installation is not A's: $(diff <(echo "$pristine") <(snapshot))"
  [ "$(count "launcher-$version.zip")" = 1 ] || fail "$tag: the package was fetched $(count "launcher-$version.zip") times"
  timeout 60 xdotool search --sync --name '^Brimvale Launcher$' >/dev/null || fail "$tag: A shows no window"
  [ "$(launcher_windows)" = 1 ] || fail "$tag: $(launcher_windows) launcher windows"
  import -display "$DISPLAY" -window root "$work/$tag.png" || true
  end_launchers
}

mkdir -p "$work/packages"
minor=0
for kind in damaged-dll exits-at-once truncated hangs broken-plugin; do
  minor=$((minor + 1))
  version=1.9.$minor
  step "a release that cannot start ($kind), offered as $version"
  make_package "$kind"
  if [ "$minor" = 1 ]; then
    start_devserver "$devserver" "$publish" "$secrets" "$port" "$work" "$work/packages/$kind.zip" "$version"
  else
    offer "$work/packages/$kind.zip" "$version"
  fi
  before=$(count 'GET /launcher/version.json')
  start_a "$kind"
  expect_rolled_back "$kind" "$version" "$before"

  # Started again, A skips the refused version and fetches nothing.
  start_a "$kind-again"
  for _ in $(seq 300); do grep -qF "Update: ⚠️ Версия $version не запустилась" "$work/$kind-again.out" && break; sleep 0.1; done
  grep -qF "Update: ⚠️ Версия $version не запустилась на этом компьютере и была отменена: обновление пропущено." \
    "$work/$kind-again.out" || fail "$kind: the refused version was not skipped: $(cat "$work/$kind-again.out")"
  [ "$(count "launcher-$version.zip")" = 1 ] || fail "$kind: the package was fetched again"
  end_launchers
done

# The kill lands once the rollback has begun: while it puts files back, or
# (the copy being quick under Wine) just after; either way the next start
# must end with A whole. The points inside the rollback are proven one by
# one on Linux (tst_swap_rollback).
step "the swap script is ended once its rollback has begun; the next start ends with A whole"
make_package exits-at-once
offer "$work/packages/exits-at-once.zip" 1.9.9
before=$(count 'GET /launcher/version.json')
start_a cut
marker=$install/update/launcher_update_rollback
for _ in $(seq 1200); do [ -e "$marker" ] && break; sleep 0.05; done
[ -e "$marker" ] || fail "the rollback never began: $(cat "$work/cut.out")"
wine taskkill /F /IM cmd.exe >/dev/null 2>&1 || true
end_launchers
start_a cut-next
expect_rolled_back cut-next 1.9.9 "$before"

step "a later good release still installs"
make_package good
offer "$work/packages/good.zip" "${version_b%%+*}"
start_a good
for _ in $(seq 1500); do
  [ -z "$(ls -A "$install/update" 2>/dev/null)" ] && cmp -s "$install/brimvale-launcher.exe" "$out_b/package/brimvale-launcher.exe" && break
  sleep 0.1
done
cmp -s "$install/brimvale-launcher.exe" "$out_b/package/brimvale-launcher.exe" || fail "B was not installed: $(cat "$work/good.out")"
[ -z "$(ls -A "$install/update" 2>/dev/null)" ] || fail "the update folder holds $(ls -A "$install/update")"
[[ $(cat "$install/last_update.txt") =~ ^${version_b%%+*}\|[^|]+\|[^|]+$ ]] || fail "the record is $(cat "$install/last_update.txt")"
timeout 60 xdotool search --sync --name '^Brimvale Launcher$' >/dev/null || fail "B shows no window"
end_launchers
echo "PASS: no bad release stranded the installed $version_a under Wine; a good one installed"
