#!/usr/bin/env bash
# The installed Windows program on real servers and behind proxies, under
# Wine: with the player's proxy set in the Windows Internet settings, A
# updates itself to B from nginx through squid, then (installed afresh) from
# Apache through tinyproxy; then B signs in and checks its session at the
# account service through squid. Each proxy must have carried every request.
# Usage: run-networks-test.sh <A out dir> <B out dir> <devserver> <publish> <devsecrets dir> <port>
#                             <Windows layer's bin folder> <work dir> <brimvale-web-server>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
program_test_args "$@"
web_server=$(realpath "$9")
offered=${version_b%%+*}
install_a
offer_package "$publish" "$secrets" "$port" "$work" "$zip_b" "$offered"

# start_web <kind> <folder or -> <port> <name>: a server or proxy of the
# system's packages; its access log in <name>.log, its port in $web_port.
start_web() {
  local fd
  exec {fd}< <(exec "$web_server" "$1" "$2" "$3" "$work/$4.log" 2>"$work/$4.err")
  pids+=($!)
  read -r -t 30 -u "$fd" web_port || fail "$1 did not start: $(cat "$work/$4.err")"
}
stop_web() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
}

# set_proxy <host:port>: the player's proxy as the Internet settings hold it,
# both as the values a settings dialog writes and as the connection blob the
# system's HTTP stack reads (version 0x46, a counter, flags direct|proxy,
# then the server, the bypass list and the configuration script's address,
# each with its length).
set_proxy() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
  wine reg add "$key" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
  wine reg add "$key" /v ProxyServer /t REG_SZ /d "$1" /f >/dev/null 2>&1
  local blob
  blob=$(python3 -c 'import struct,sys; s=sys.argv[1].encode(); print((struct.pack("<IIII",0x46,1,3,len(s))+s+struct.pack("<II",0,0)+bytes(32)).hex())' "$1")
  wine reg add "$key\\Connections" /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

# tunnels <proxy log>: how many tunnels the proxy opened to the origin.
tunnels() { grep -c "^CONNECT $origin_host:$port" "$1" || true; }

# update_through <server kind> <proxy kind>: A, installed, updates itself to B
# from that server through that proxy; B starts and finds itself up to date.
update_through() {
  local server=$1 proxy=$2
  step "$server on port $port, $proxy as the player's proxy: $version_a updates to $offered"
  start_web "$server" "$work/devserver-data" "$port" "$server"
  local server_pid=${pids[-1]}
  start_web "$proxy" - 0 "$proxy"
  local proxy_pid=${pids[-1]}
  set_proxy "127.0.0.1:$web_port"
  start_launcher "$server-a"
  for _ in $(seq 1200); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$launcher" 2>/dev/null && fail "$version_a did not end within 120 s: $(cat "$work/$server-a.out")"
  # The swap script force-ends it, so its exit code says nothing.
  wait "$launcher" 2>/dev/null || true
  grep -qF "Update: 🚀 Запускаем swap-скрипт: " "$work/$server-a.out" ||
    fail "$version_a did not install $offered from $server: $(cat "$work/$server-a.out")"
  local log=$work/$server.log
  for _ in $(seq 600); do
    [ "$(grep -c '^GET /launcher/version.json 200' "$log")" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(grep -c '^GET /launcher/version.json 200' "$log")" -ge 2 ] ||
    fail "$offered never asked $server for the manifest: $(cat "$log")"
  cmp -s "$out_b/package/brimvale-launcher.exe" "$install/brimvale-launcher.exe" ||
    fail "the installed launcher is not $offered's"
  # The swap is over once $offered has confirmed its start and the script
  # has cleared the update folder.
  for _ in $(seq 600); do [ -z "$(ls -A "$install/update")" ] && break; sleep 0.1; done
  [ -z "$(ls -A "$install/update")" ] || fail "the update folder holds $(ls -A "$install/update")"
  local zip
  zip=$(sed -n 's|^GET /cdn/\([^ ]*\.zip\) 200$|\1|p' "$log")
  [ -n "$zip" ] && grep -q "^GET /launcher/packages/$zip 30[12]$" "$log" ||
    fail "the package did not come through $server's redirect: $(cat "$log")"
  end_launchers
  stop_web "$proxy_pid"
  stop_web "$server_pid"
  # A's manifest, A's package (its redirect followed in the same tunnel),
  # B's manifest: one tunnel each, none beside the proxy.
  [ "$(tunnels "$work/$proxy.log")" = 3 ] ||
    fail "$proxy carried $(tunnels "$work/$proxy.log") tunnels, not 3: $(cat "$work/$proxy.log"; cat "$log")"
}

update_through nginx squid

step "$version_a installed afresh"
wineserver -w
rm -rf "$install"
read -ra to <<<"/D=$install_win"
wine "$setup" /S "${to[@]}" || fail "the installer failed"
update_through apache tinyproxy

step "$offered signs in and checks its session at the account service through squid"
start_devserver "$devserver" "$publish" "$secrets" "$port" "$work" "$zip_b" "$offered"
start_web squid - 0 account-squid
squid_pid=${pids[-1]}
set_proxy "127.0.0.1:$web_port"
email=proxied-player@example.org
password=secret-proxy-123
register "$email" "$password"
start_launcher signed-in
wait_line "Update: ✅ Обновление не требуется." signed-in
sign_in "$email" "$password" signed-in
session=$user_dir/AppData/Roaming/BrimvaleLauncher/session.json
for _ in $(seq 300); do grep -q '"username"' "$session" 2>/dev/null && break; sleep 0.1; done
grep -q '"username":"Игрок"' "$session" 2>/dev/null || fail "no session was saved"
# By force: closing the window right after a sign-in can leave the process
# hanging in its exit under Wine now and then (not yet understood); this
# journey is about the proxy.
end_launchers
start_launcher session
for _ in $(seq 300); do grep -q 'validate-token' "$work/devserver.err" && break; sleep 0.1; done
grep -q '^GET /api/auth/validate-token 200' "$work/devserver.err" ||
  fail "the saved session was not checked: $(cat "$work/devserver.err")"
end_launchers
stop_web "$squid_pid"
# Every request of the launcher (the registration is the test's own) went
# through a tunnel of its own.
requests=$(grep -c -e '^GET ' -e '^POST /api/auth/login' "$work/devserver.err")
[ "$(tunnels "$work/account-squid.log")" = "$requests" ] ||
  fail "squid carried $(tunnels "$work/account-squid.log") tunnels for $requests requests: $(cat "$work/devserver.err")"
echo "PASS: $version_a updated itself from nginx and Apache through squid and tinyproxy, and $offered signed in through squid, under Wine"
