# Sourced by the Wine tests of the Windows program: a private prefix that
# trusts the dev CA, a virtual display of its own (the launcher runs with
# Qt's Windows platform), and the devserver; all ended when the test ends.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}

# start_wine_session <work dir> <ca.pem>: sets WINEPREFIX, DISPLAY and user_dir.
start_wine_session() {
  local work=$1 ca=$2 display
  rm -rf "$work"
  mkdir -p "$work"
  # winemenubuilder off keeps the Start-menu shortcut out of the host desktop's menus.
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset WAYLAND_DISPLAY
  trap cleanup EXIT
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start"
  export DISPLAY=:$display
  wineboot -i >/dev/null 2>&1
  user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
  bash "$(dirname "${BASH_SOURCE[0]}")/trust-ca.sh" "$ca"
}

# start_devserver <devserver> <publish> <secrets dir> <port> <work dir> <package zip> <version>:
# publishes the package as that version and serves it; the request log goes
# to <work dir>/devserver.err.
start_devserver() {
  local devserver=$1 publish=$2 secrets=$3 port=$4 work=$5 package=$6 version=$7
  local data=$work/devserver-data
  mkdir -p "$data"
  "$publish" publish --key "$secrets/update_ed25519.pem" --package "$package" --version "$version" \
    --data "$data" --base-url "https://localhost:$port" >"$work/publish.log" 2>&1 ||
    fail "publish failed: $(cat "$work/publish.log")"
  "$devserver" --port "$port" --data "$data" --cert "$secrets/server.pem" --key "$secrets/server.key" \
    >"$work/devserver.out" 2>"$work/devserver.err" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "devserver listening" "$work/devserver.out" && return 0
    sleep 0.2
  done
  fail "devserver did not start: $(cat "$work/devserver.err")"
}
