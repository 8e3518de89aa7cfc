#!/usr/bin/env bash
# make_signed_fixtures.sh CERT_DIR OUT_DIR PE32PLUS_PROGRAM PE32_PROGRAM
# Signs copies of two small programs (64-bit PE32+ and 32-bit PE32) with the test certificates of
# make_test_certificates.sh, with osslsigncode, and edits signatures with edit_signature.py where no
# signing tool would go:
#   pe32plus_unsigned.exe, pe32_unsigned.exe   the programs as they are
#   pe32plus_signed.exe, pe32_signed.exe       signed by the expected signer
#   case_differs.exe          signed by a publisher whose name differs from it only in case
#   other_signer.exe          signed by another publisher of the test root
#   nested_expected.exe       other_signer.exe (SHA-1) with a nested SHA-256 signature by the
#                             expected signer
#   grafted_nested.exe        other_signer.exe with the expected signer's signature of another
#                             program grafted on as a nested signature
#   forged_nested.exe         nested_expected.exe whose nested signature value is changed: it names
#                             the file's digest and the expected signer but does not verify
#   tampered.exe              pe32plus_signed.exe with one signed byte changed
#   untrusted_root.exe        signed by the expected signer's name under an untrusted root
#   second_signer.exe         other_signer.exe with a second SignerInfo of the expected signer,
#                             taken from another program's signature
#   transplanted_signer.exe   other_signer.exe whose SignerInfo is replaced by the expected
#                             signer's of another program
set -euo pipefail
certs=$1
out=$2
pe32plus=$3
pe32=$4
edit="python3 $(cd "$(dirname "$0")" && pwd)/edit_signature.py"
mkdir -p "$out"
cd "$out"

sign() {  # certificate name, in, out, [osslsigncode options...]
  local name=$1 in=$2 target=$3
  shift 3
  local chain="$certs/$name.pem"
  [ -f "$certs/${name}_chain.pem" ] && chain="$certs/${name}_chain.pem"
  rm -f "$target"
  osslsigncode sign -certs "$chain" -key "$certs/$name.key" "$@" -in "$in" -out "$target" >/dev/null
}

cp "$pe32plus" pe32plus_unsigned.exe
cp "$pe32" pe32_unsigned.exe
sign expected_signer pe32plus_unsigned.exe pe32plus_signed.exe -h sha256
sign expected_signer pe32_unsigned.exe pe32_signed.exe -h sha256
sign case_signer pe32plus_unsigned.exe case_differs.exe -h sha256
sign other_signer pe32plus_unsigned.exe other_signer.exe -h sha256
sign other_signer pe32plus_unsigned.exe other_signer_sha1.exe -h sha1
sign expected_signer other_signer_sha1.exe nested_expected.exe -h sha256 -nest
rm other_signer_sha1.exe
sign untrusted_signer pe32plus_unsigned.exe untrusted_root.exe -h sha256
$edit graft-nested other_signer.exe pe32_signed.exe grafted_nested.exe
$edit forge-nested nested_expected.exe forged_nested.exe
$edit tamper pe32plus_signed.exe tampered.exe
$edit add-signer other_signer.exe pe32_signed.exe second_signer.exe
$edit replace-signer other_signer.exe pe32_signed.exe transplanted_signer.exe
