#!/usr/bin/env bash
# Two builds of the same dependency prefix at once (two checkouts, or CI
# beside a developer) must end with one correct prefix: the later one waits
# for the lock and builds nothing. Run in a cache of its own, with every
# library but zlib stamped as done (copied from the real, complete prefix),
# so the builds are real but take seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
real=$(bash "$here/scripts/windows-deps" --prefix)
[ -f "$real/.complete" ] || fail "the Windows dependency cache is not complete: $real (scripts/windows-deps builds it)"
real_cache=$(dirname "$real")
key=$(basename "$real")
zlib_source=$(find "$real_cache/sources" -maxdepth 1 -mindepth 1 -type d -name 'zlib-*' | head -n1)
[ -n "$zlib_source" ] || fail "no unpacked zlib source in $real_cache/sources"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cache=$tmp/cache
mkdir -p "$cache/$key" "$cache/sources"
cp -a "$zlib_source" "$cache/sources/"
for stamp in "$real"/.done-*; do
  [ "$(basename "$stamp")" = .done-zlib ] || cp "$stamp" "$cache/$key/"
done

for n in 1 2; do
  BRIMVALE_WINDOWS_DEPS_CACHE=$cache bash "$here/scripts/windows-deps" >"$tmp/out$n" 2>"$tmp/err$n" &
  eval "pid$n=$!"
done
wait "$pid1" || fail "first build failed: $(cat "$tmp/err1")"
wait "$pid2" || fail "second build failed: $(cat "$tmp/err2")"
cat "$tmp/err1" "$tmp/err2"

for n in 1 2; do
  [ "$(cat "$tmp/out$n")" = "$cache/$key" ] || fail "build $n printed '$(cat "$tmp/out$n")', not the prefix"
done
built=$(cat "$tmp/err1" "$tmp/err2" | grep -c '^windows-deps: zlib ' || true)
[ "$built" = 1 ] || fail "zlib was built $built times, not once"
grep -q 'waiting for it' "$tmp/err1" "$tmp/err2" || fail "neither build said it waited for the other"
cmp -s "$real/.complete" "$cache/$key/.complete" || fail "the prefix's completion record differs from the real one"
objects=$(x86_64-w64-mingw32-ar t "$cache/$key/lib/libz.a" | wc -l)
[ "$objects" = 15 ] || fail "libz.a holds $objects objects, not 15"
[ ! -e "$cache/work/$key" ] || fail "the build tree was left behind"
echo "PASS: two builds at once, one prefix, zlib built once"
