#!/usr/bin/env bash
# The Authenticode signatures of the Windows builds, each checked against the
# test root it was signed under (with-test-certificate.sh): the executable in
# the portable folder and in the update package, the uninstaller the installer
# writes (run-program-test.sh checks that the installed one is this file) and
# the installer. A signed file with one byte changed must fail, in its code
# and in the installer's packed data after its last section, and so must a
# build checked against another build's root. Last, packaging/windows/sign
# with a time-stamp server of the test's own: the time-stamp keeps the
# signature valid after its certificate has expired, which the builds' own
# signatures (CI reaches no time-stamp server) are not.
# Usage: run-signature-test.sh <windows build out dir> <its root.pem> [<out dir> <root.pem>...]
set -euo pipefail
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ $# -lt 2 ] || [ $(($# % 2)) != 0 ]; then
  fail "usage: run-signature-test.sh <out dir> <root.pem> [<out dir> <root.pem>...]"
fi
command -v osslsigncode >/dev/null || fail "osslsigncode not found (scripts/install-deps installs it)"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
log=$work/verify.log
quiet() { "$@" 2>"$work/quiet.log" || fail "$* failed: $(cat "$work/quiet.log")"; }

# verify <file> <root.pem>: the signature holds and chains to that root.
verify() { osslsigncode verify -CAfile "$2" -in "$1" >"$log" 2>&1; }

# refused <file> <root.pem> <what> <log pattern>: verify fails, for that reason.
refused() {
  ! verify "$1" "$2" || fail "$3 passed verification: $(cat "$log")"
  grep -Eqi -- "$4" "$log" || fail "$3 was refused, but not for /$4/: $(cat "$log")"
}

# flip <file> <offset>: that byte complemented.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf '%b' "\\x$(printf %02x $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

outs=()
roots=()
while [ $# -gt 0 ]; do
  out=$(realpath "$1")
  root=$2
  shift 2
  outs+=("$out")
  roots+=("$root")
  [ -f "$root" ] || fail "no test root at $root (with-test-certificate.sh writes it when it builds)"
  version=$(cat "$out/version" 2>/dev/null) || fail "no Windows build in $out"
  setup=$out/BrimvaleLauncher-$version-setup.exe
  zipfile=$out/BrimvaleLauncher-$version-win64.zip
  unzip -p "$zipfile" brimvale-launcher.exe >"$work/zipped.exe" || fail "no brimvale-launcher.exe in $zipfile"
  for file in "$out/package/brimvale-launcher.exe" "$work/zipped.exe" "$out/uninstall.exe" "$setup"; do
    verify "$file" "$root" || fail "$file: no valid signature under $root: $(cat "$log")"
  done
  echo "ok: $version: the executable (portable and zipped), the uninstaller and the installer are signed"
done

# The files' middles: the executable's code, the installer's packed data
# (the signature itself sits at their ends).
version=$(cat "${outs[0]}/version")
cp "${outs[0]}/package/brimvale-launcher.exe" "$work/exe"
flip "$work/exe" $(($(stat -c %s "$work/exe") / 2))
refused "$work/exe" "${roots[0]}" "the executable with a byte changed" "message digest.*mismatch"
cp "${outs[0]}/BrimvaleLauncher-$version-setup.exe" "$work/setup"
flip "$work/setup" $(($(stat -c %s "$work/setup") / 2))
refused "$work/setup" "${roots[0]}" "the installer with a byte changed" "message digest.*mismatch"
echo "ok: a byte changed in the executable or in the installer's data breaks the signature"

if [ ${#outs[@]} -ge 2 ]; then
  refused "${outs[0]}/BrimvaleLauncher-$version-setup.exe" "${roots[1]}" "an installer checked against another root" \
    "certificate verify error"
  echo "ok: another root does not vouch for the build"
fi

tsa=$work/tsa
mkdir "$tsa"
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tsa/root.key" -out "$tsa/root.pem" -days 3650 \
  -subj "/CN=Brimvale Test Time-Stamp Root" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
quiet openssl req -new -newkey rsa:2048 -nodes -keyout "$tsa/tsa.key" -out "$tsa/tsa.csr" -subj "/CN=Brimvale Test Time-Stamps"
quiet openssl x509 -req -in "$tsa/tsa.csr" -CA "$tsa/root.pem" -CAkey "$tsa/root.key" -set_serial 1 -days 3650 \
  -out "$tsa/tsa.pem" -extfile <(printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=critical,timeStamping)
echo 01 >"$tsa/serial"
printf '%s\n' "[ tsa ]" "default_tsa = test" "[ test ]" "serial = $tsa/serial" "signer_cert = $tsa/tsa.pem" \
  "signer_key = $tsa/tsa.key" "signer_digest = sha256" "default_policy = 1.2.3.4.1" "digests = sha256, sha384, sha512" \
  "accuracy = secs:1" "ess_cert_id_alg = sha256" >"$tsa/ts.cnf"
python3 "$here/time_stamp_server.py" "$tsa/ts.cnf" >"$tsa/port" 2>"$tsa/server.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$tsa/port" ] && break
  sleep 0.1
done
[ -s "$tsa/port" ] || fail "the time-stamp server did not start: $(cat "$tsa/server.log")"

osslsigncode remove-signature -in "${outs[0]}/package/brimvale-launcher.exe" -out "$work/stamped.exe" >/dev/null
# A proxy of the host's would be asked for the loopback server too.
bash "$here/with-test-certificate.sh" "$work/signer" \
  env -u http_proxy -u HTTP_PROXY BRIMVALE_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$tsa/port")/" \
  bash "$here/../../../packaging/windows/sign" "$work/stamped.exe" || fail "signing with a time-stamp failed"
# The test certificates last a year.
later=$(($(date +%s) + 400 * 86400))
osslsigncode verify -CAfile "$work/signer/root.pem" -TSA-CAfile "$tsa/root.pem" -time "$later" \
  -in "$work/stamped.exe" >"$log" 2>&1 || fail "the time-stamped signature did not outlive its certificate: $(cat "$log")"
grep -q "Timestamp Server Signature verification: ok" "$log" || fail "no time-stamp was checked: $(cat "$log")"
! osslsigncode verify -CAfile "${roots[0]}" -time "$later" -in "${outs[0]}/package/brimvale-launcher.exe" >"$log" 2>&1 ||
  fail "a signature without a time-stamp outlived its certificate: $(cat "$log")"
grep -qi "expired" "$log" || fail "the signature without a time-stamp failed, but not as expired: $(cat "$log")"
echo "ok: a time-stamped signature outlives its certificate, one without does not"
echo "PASS: the signatures of ${#outs[@]} Windows build(s) hold and catch changes; a time-stamp outlives the certificate"
