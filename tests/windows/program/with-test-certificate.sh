#!/usr/bin/env bash
# Runs a command (scripts/build-windows) with a code-signing certificate made
# for this run: a test root, written to <dir>/root.pem for the checks, and a
# certificate it issued, in a PKCS#12 file with a password that lives only in
# this run's environment. Nothing else outlives the run: the keys and the
# PKCS#12 file sit in a private folder removed on exit.
# Usage: with-test-certificate.sh <dir> <command> [arguments...]
set -euo pipefail
[ $# -ge 2 ] || {
  echo "usage: with-test-certificate.sh <dir> <command> [arguments...]" >&2
  exit 2
}
dir=$1
shift
mkdir -p "$dir"
rm -f "$dir/root.pem"
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
quiet() { "$@" 2>"$keys/log" || { cat "$keys/log" >&2; return 1; }; }

# A year, so a build can still be checked in a later run of the tests alone.
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/root.key" -out "$keys/root.pem" -days 365 \
  -subj "/O=Brimvale Test/CN=Brimvale Test Root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
quiet openssl req -new -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
  -subj "/O=Brimvale/CN=Brimvale Test Code Signing"
quiet openssl x509 -req -in "$keys/signer.csr" -CA "$keys/root.pem" -CAkey "$keys/root.key" -set_serial "0x$(openssl rand -hex 8)" \
  -days 365 -out "$keys/signer.pem" \
  -extfile <(printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning)
BRIMVALE_SIGN_PASSWORD=$(openssl rand -base64 24)
export BRIMVALE_SIGN_PASSWORD
openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -certfile "$keys/root.pem" \
  -passout env:BRIMVALE_SIGN_PASSWORD -out "$keys/signer.p12"
rm -f "$keys/root.key" "$keys/signer.key"
cp "$keys/root.pem" "$dir/root.pem"

# Signed as a release is, less the time-stamp: CI reaches no time-stamp server.
export BRIMVALE_SIGN_PKCS12=$keys/signer.p12
unset BRIMVALE_SIGN_TIMESTAMP_URL
"$@"
