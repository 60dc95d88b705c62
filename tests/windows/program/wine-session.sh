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

# The builds' origin: a name of its own, not loopback, which a system proxy
# is asked for (scripts/install-deps maps it to 127.0.0.1).
origin_host=brimvale.test

# offer <publish> <secrets dir> <port> <work dir> <package zip> <version>: the
# published folder <work dir>/devserver-data offers that package from now on.
offer_package() {
  local publish=$1 secrets=$2 port=$3 work=$4 package=$5 version=$6
  mkdir -p "$work/devserver-data"
  "$publish" publish --key "$secrets/update_ed25519.pem" --package "$package" --version "$version" \
    --data "$work/devserver-data" --base-url "https://$origin_host:$port" >"$work/publish.log" 2>&1 ||
    fail "publish failed: $(cat "$work/publish.log")"
}

# start_devserver <devserver> <publish> <secrets dir> <port> <work dir> <package zip> <version>:
# publishes the package as that version and serves it; the request log goes
# to <work dir>/devserver.err.
start_devserver() {
  local devserver=$1 publish=$2 secrets=$3 port=$4 work=$5 package=$6 version=$7
  offer_package "$publish" "$secrets" "$port" "$work" "$package" "$version"
  "$devserver" --port "$port" --data "$work/devserver-data" --cert "$secrets/server.pem" --key "$secrets/server.key" \
    >"$work/devserver.out" 2>"$work/devserver.err" &
  devserver_pid=$!
  pids+=($devserver_pid)
  for _ in $(seq 100); do
    grep -q "devserver listening" "$work/devserver.out" && return 0
    sleep 0.2
  done
  fail "devserver did not start: $(cat "$work/devserver.err")"
}

# program_test_args <A out dir> <B out dir> <devserver> <publish> <devsecrets dir> <port>
#                   <Windows layer's bin folder> <work dir>: the arguments of the
# journeys between two builds of the installed program. Sets them, the two
# versions, A's installer and B's portable zip, which must have been built.
program_test_args() {
  out_a=$(realpath "$1")
  out_b=$(realpath "$2")
  devserver=$3
  publish=$4
  secrets=$(realpath "$5")
  port=$6
  bin=$(realpath "$7")
  work=$(realpath -m "$8")
  version_a=$(cat "$out_a/version" 2>/dev/null || true)
  version_b=$(cat "$out_b/version" 2>/dev/null || true)
  setup=$out_a/BrimvaleLauncher-$version_a-setup.exe
  zip_b=$out_b/BrimvaleLauncher-$version_b-win64.zip
  [ -f "$setup" ] && [ -f "$zip_b" ] && [ -d "$out_b/package" ] ||
    fail "the two Windows programs were not built in $out_a and $out_b (CTest's build fixtures make them)"
}

# install_a: a new Wine prefix with A installed into a folder with a blank and
# Cyrillic letters; sets install_win (its Windows path) and install.
install_a() {
  step "new Wine prefix, version $version_a installed"
  start_wine_session "$work" "$secrets/ca.pem"
  local system32=$WINEPREFIX/drive_c/windows/system32 to
  # Wine 8 ships no timeout.exe, which the swap script runs.
  [ -e "$system32/timeout.exe" ] || cp "$bin/shims/timeout.exe" "$system32/timeout.exe"
  install_win="C:\\users\\$(basename "$user_dir")\\Мои игры\\Brimvale Launcher"
  install="$user_dir/Мои игры/Brimvale Launcher"
  read -ra to <<<"/D=$install_win"
  wine "$setup" /S "${to[@]}" || fail "the installer failed"
}

# start_launcher <name>: the installed launcher in the background as
# $launcher, its output in <name>.out and <name>.err.
start_launcher() {
  (cd "$work" && exec wine "$install_win\\brimvale-launcher.exe" >"$work/$1.out" 2>"$work/$1.err") &
  launcher=$!
  pids+=($launcher)
}

# wait_line <text> [<name>]: until the running $launcher has printed <text>.
wait_line() {
  local text=$1 name=${2:-launcher}
  for _ in $(seq 600); do
    grep -qF -- "$text" "$work/$name.out" 2>/dev/null && return 0
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  echo "--- $name stdout"; cat "$work/$name.out"; echo "--- $name stderr"; tail -n 30 "$work/$name.err"
  fail "the launcher never printed: $text"
}

# wait_end <what>: until $launcher has ended; its exit code in $status.
wait_end() {
  for _ in $(seq 300); do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launcher" 2>/dev/null && fail "the launcher did not end within 30 s of $1"
  status=0
  # Quiet: the shell would name a hard kill's signal.
  wait "$launcher" 2>/dev/null || status=$?
}

# register <e-mail> <password>: a player's account at the devserver.
register() {
  curl -sf --cacert "$secrets/ca.pem" -H 'Content-Type: application/json' \
    -d "{\"name\":\"Игрок\",\"email\":\"$1\",\"password\":\"$2\",\"password_confirmation\":\"$2\",\"brim_id\":\"0\"}" \
    "https://$origin_host:$port/api/auth/register" >/dev/null || fail "registration at the devserver failed"
}

# sign_in <e-mail> <password> [<name>]: through the running launcher's window,
# until it says the sign-in succeeded. No window manager here: the clicks
# land where the form's parts stand in the fixed-size window (e-mail field,
# password field, "Войти").
sign_in() {
  local email=$1 password=$2 name=${3:-launcher} window X Y
  window=$(timeout 30 xdotool search --sync --name '^Brimvale Launcher$' | head -n 1) || fail "no launcher window"
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + 400)) $((Y + 98)) click 1 && sleep 0.5
  xdotool type --delay 30 "$email"
  xdotool mousemove $((X + 400)) $((Y + 166)) click 1 && sleep 0.5
  xdotool type --delay 30 "$password"
  xdotool mousemove $((X + 400)) $((Y + 232)) click 1 && sleep 0.5
  wait_line "🟡 Пытаюсь авторизоваться: $email" "$name"
  wait_line "🟢 Успешный логин: сохраняю токен" "$name"
}

# end_launchers: every launcher of the session ended by force, and gone.
end_launchers() {
  wine taskkill /F /IM brimvale-launcher.exe >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    pgrep -f 'brimvale-launcher\.exe' >/dev/null || return 0
    sleep 0.1
  done
}
