#!/usr/bin/env bash
# The project's Qt Test suites as a Windows build (mingw-w64 against the
# Windows Qt of scripts/windows-deps), each run under Wine by CTest.
# Usage: run-qt-tests.sh <build dir> <brimvale-tls-front> [ctest args]
# Needs the dependency cache complete; a failed configure or build fails.
# The scripted HTTPS servers of the tests keep their TLS end in
# brimvale-tls-front on the host (tls_front.cpp says why).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(realpath -m "$1")
front=$(realpath "$2")
shift 2
work=$build/run

say() { printf 'windows-qt-tests: %s\n' "$*"; }
fail() {
  say "FAIL: $*" >&2
  exit 1
}

# A small disk for the full-disk tests: a 1 MiB tmpfs in a mount namespace
# of this run's own, which Wine sees as drive R:.
if [ -z "${BRIMVALE_QT_TESTS_NS:-}" ]; then
  export BRIMVALE_QT_TESTS_NS=1
  for ns in "--mount --propagation private" "--user --map-root-user --mount --propagation private"; do
    # shellcheck disable=SC2086
    if unshare $ns true 2>/dev/null; then
      exec unshare $ns bash "$0" "$build" "$front" "$@"
    fi
  done
  fail "cannot make a mount namespace (unshare) for the small disk of the full-disk tests"
fi

prefix=$(bash "$source_dir/scripts/windows-deps" --prefix)
[ -f "$prefix/.complete" ] || fail "the Windows dependency cache is not complete: $prefix (scripts/windows-deps builds it)"

# A tree configured against another dependency prefix (our Qt patches
# changed) cannot be reconfigured: CMake keeps the first toolchain for good.
if ls "$build"/CMakeFiles/*/CMakeSystem.cmake >/dev/null 2>&1 &&
  ! grep -qsF "$prefix/" "$build"/CMakeFiles/*/CMakeSystem.cmake; then
  say "the dependency prefix changed: configuring $build afresh"
  rm -rf "$build"
fi
started=$SECONDS
say "configuring in $build"
mkdir -p "$build"
# Wine's prefix for this run: made afresh, so no state leaks between runs.
wineprefix=$work/prefix
(cd "$source_dir" && BRIMVALE_WINDOWS_PREFIX=$prefix cmake --preset windows -B "$build" \
  -DBRIMVALE_BUILD_TESTS=ON -DBRIMVALE_DEV_SECRETS=ON -DBRIMVALE_BUILD_DEVSERVER=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=bash;$here/wine-run.sh;$wineprefix;$prefix;$build/locale" \
  >"$build/configure.log" 2>&1) || {
  cat "$build/configure.log" >&2
  fail "configure failed"
}
say "building"
cmake --build "$build" || fail "build failed"
built=$SECONDS

# The Russian locale Wine runs in (wine-run.sh), compiled here from the
# locales package's sources: the host need not have it.
if [ ! -f "$build/locale/ru_RU.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$build/locale"
  localedef -i ru_RU -f UTF-8 "$build/locale/ru_RU.UTF-8" || fail "localedef could not make ru_RU.UTF-8 (package locales)"
fi

say "new Wine prefix"
rm -rf "$work"
mkdir -p "$work/small-disk"
export WINEPREFIX=$wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineboot -i >/dev/null 2>&1
front_pid=""
trap 'wineserver -k 2>/dev/null || true; [ -z "$front_pid" ] || kill "$front_pid" 2>/dev/null || true' EXIT
bash "$here/../program/trust-ca.sh" "$build/devsecrets/ca.pem"
mount -t tmpfs -o size=1m brimvale-small-disk "$work/small-disk" || fail "cannot mount the small disk"
ln -sfn "$work/small-disk" "$wineprefix/dosdevices/r:"
export BRIMVALE_TEST_FULL_DISK='R:\'

exec {frontfd}< <(exec "$front" "$build/devsecrets/server.pem" "$build/devsecrets/server.key" 2>"$work/tls-front.err")
front_pid=$!
read -r -t 20 -u "$frontfd" front_port || fail "the TLS front did not start: $(cat "$work/tls-front.err")"
export BRIMVALE_TLS_FRONT=127.0.0.1:$front_port

# One at a time: the suites share the registry, the small disk and the prefix.
status=0
(cd "$build" && ctest --output-on-failure -j1 "$@") || status=$?
say "Windows suites in this build: $(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')"
say "not built for Windows: the devserver and end-to-end suites (they drive Linux programs), the POSIX layer's own (tests/platform), the mingw tree (tests/windows)"
say "build $((built - started)) s, run $((SECONDS - built)) s"
exit $status
