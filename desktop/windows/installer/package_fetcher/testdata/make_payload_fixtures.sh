#!/usr/bin/env bash
# make_payload_fixtures.sh CERT_DIR SIGNED_DIR OUT_DIR 7ZZ
# Executables carrying a 7z package inside what their signature covers: the small unsigned programs
# of the signing fixtures (SIGNED_DIR) get the trailer first and are signed after, by the expected
# signer, with osslsigncode:
#   package.7z                        the archive they carry
#   package_inside_pe32plus.exe       64-bit program, trailer ending where the certificate table begins
#   package_inside_pe32.exe           the same for the 32-bit program
set -euo pipefail
certs=$1
signed=$2
out=$3
sevenzip=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'the package of a signed installer\n' > "$work/inside.txt"
rm -f package.7z
(cd "$work" && "$sevenzip" a -t7z -bd -bso0 -bsp0 -y "$out/package.7z" inside.txt)

for bits in pe32plus pe32; do
  python3 "$here/append_payload.py" --align 8 "$signed/${bits}_unsigned.exe" "$work/$bits.exe" package.7z
  rm -f "package_inside_$bits.exe"
  osslsigncode sign -certs "$certs/expected_signer.pem" -key "$certs/expected_signer.key" -h sha256 \
    -in "$work/$bits.exe" -out "package_inside_$bits.exe" >/dev/null
done
