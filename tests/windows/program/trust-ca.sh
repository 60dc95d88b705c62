#!/usr/bin/env bash
# Puts a PEM certificate among the trusted roots of the current WINEPREFIX.
# Wine's TLS stack checks server certificates against the roots it knows and
# ignores a program's own CA list, so the dev CA must be one of them there;
# the host's own trust store stays untouched.
# The "Blob" value is the serialized certificate: property 0x20 (the encoded
# certificate), a reserved 1, the length, then the DER bytes, all little-endian.
# Usage: trust-ca.sh <ca.pem>
set -euo pipefail
pem=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl x509 -in "$pem" -outform DER -out "$work/ca.der"
thumb=$(openssl x509 -in "$pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' | tr a-f A-F)
length=$(stat -c %s "$work/ca.der")
le32() { printf '%02x,%02x,%02x,%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
bytes="$(le32 32),$(le32 1),$(le32 "$length"),$(od -An -v -tx1 "$work/ca.der" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r\n' "$thumb"
  printf '"Blob"=hex:%s\r\n' "$bytes"
} >"$work/ca.reg"
wine regedit /S "$(winepath -w "$work/ca.reg")"
