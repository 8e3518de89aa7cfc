#!/usr/bin/env bash
# make_full_installer_fixtures.sh OUT_DIR PROGRAM CERT_DIR 7ZZ HERE
# The full installers that the package fetch tests download: the stand-in program (PROGRAM, which
# answers the version check as its environment tells it) carrying a small package as its payload.
#   package.7z                      the package: files_list, installer_prefs_include.json, a
#                                   file in a folder
#   full_installer_signed.exe       the program with the package inside what its signature covers,
#                                   signed by the expected signer
set -euo pipefail
out=$1
program=$2
certs=$3
sevenzip=$4
here=$5
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/package/resources"
printf 'resources\\page.html\r\n' > "$work/package/files_list"
printf '{"brought-by-package": true}' > "$work/package/installer_prefs_include.json"
printf '<p>from the package</p>\n' > "$work/package/resources/page.html"
rm -f "$out/package.7z"
(cd "$work/package" && "$sevenzip" a -t7z -bd -bso0 -bsp0 -y "$out/package.7z" .)

python3 "$here/append_payload.py" --align 8 "$program" "$work/full_installer.exe" "$out/package.7z"
rm -f "$out/full_installer_signed.exe"
osslsigncode sign -certs "$certs/expected_signer.pem" -key "$certs/expected_signer.key" -h sha256 \
  -in "$work/full_installer.exe" -out "$out/full_installer_signed.exe" >/dev/null
