#!/usr/bin/env bash
# make_legacy_signed_files.sh CERT_DIR OUT_DIR PROGRAM OTHER_PROGRAM EDIT_SIGNATURE_PY
# Signs copies of PROGRAM (the stand-in installer) for the legacy installer's signer tests, with
# certificates issued here by the test root of CERT_DIR (which the test prefix trusts) and by its
# untrusted root:
#   unsigned.exe            PROGRAM as it is
#   expected.exe            signed by "Expected Firm"
#   other.exe               signed by "Other Firm" only
#   other_nested_expected.exe  other.exe (SHA-1) with a nested SHA-256 signature by "Expected Firm"
#   nested_untrusted.exe    the same, the nested "Expected Firm" issued by the untrusted root
#   nested_flipped.exe      other_nested_expected.exe with one byte of the nested signature value
#                           changed
#   nested_other_file.exe   other.exe with "Expected Firm"'s signature of OTHER_PROGRAM nested
#   second_signer.exe       other.exe with a second signer "Expected Firm" who signed OTHER_PROGRAM
#   case_differs.exe        signed by "EXPECTED FIRM"
#   nested_expired.exe      other.exe (SHA-1) with a nested signature by an "Expected Firm"
#                           certificate valid from 2019 to 2021, without a time stamp
#   nested_expired_stamped.exe  the same, time-stamped in 2020 by a time-stamping authority of the
#                           test root
#   nested_expired_untrusted_stamp.exe  the same, time-stamped by one of the untrusted root
#   nested_expired_foreign_stamp.exe  nested_expired.exe whose nested signer carries the trusted
#                           authority's 2020 time stamp of another signature by the same certificate
#   nested_expired_forged_stamp.exe  nested_expired_stamped.exe with the time stamp's signature
#                           value changed
#   nested_future_stamped.exe  other.exe with a nested signature by an "Expected Firm" certificate
#                           valid from one year ahead to three, time-stamped two years ahead by
#                           the trusted authority
#   nested_expired_resigned_stamp.exe  nested_expired_stamped.exe whose time stamp's TSTInfo is
#                           signed again by the trusted authority with openssl cms
#   nested_expired_no_usage_stamp.exe  the same, signed by an authority of the test root whose
#                           certificate has no extended key usage
#   nested_expired_noncritical_stamp.exe  the same, signed by one whose time-stamping usage is
#                           not marked critical
#   nested_expired_code_signing_stamp.exe  the same, signed by one whose critical extended key
#                           usage names code signing after time stamping
#   nested_expired_ca_stamp.exe  the same, signed by a certification authority of the test root
#                           whose critical extended key usage names time stamping only
#   tampered.exe            expected.exe with one signed byte changed
set -euo pipefail
certs=$1
out=$2
program=$3
other_program=$4
edit="python3 $5"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/leaf.ext" <<'X'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X
make_signer() {  # name, publisher, issuing root
  openssl req -new -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" \
    -subj "/O=$2/CN=$2" 2>/dev/null
  openssl x509 -req -in "$work/$1.csr" -CA "$certs/$3.pem" -CAkey "$certs/$3.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 7000 -extfile "$work/leaf.ext" \
    -out "$work/$1.pem" 2>/dev/null
}
make_signer expected "Expected Firm" test_root
# A certificate that was valid in 2019 and 2020 only: openssl ca sets past dates.
cat > "$work/ca.cnf" <<X
[ca]
default_ca = legacy_test
[legacy_test]
database = $work/index.txt
serial = $work/serial
new_certs_dir = $work/issued
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
organizationName = optional
commonName = supplied
X
mkdir -p "$work/issued"
touch "$work/index.txt"
openssl req -new -newkey rsa:2048 -nodes -keyout "$work/expired.key" -out "$work/expired.csr" \
  -subj "/O=Expected Firm/CN=Expected Firm" 2>/dev/null
openssl ca -batch -config "$work/ca.cnf" -cert "$certs/test_root.pem" -keyfile "$certs/test_root.key" \
  -startdate 20190101000000Z -enddate 20210101000000Z -create_serial -extfile "$work/leaf.ext" \
  -notext -in "$work/expired.csr" -out "$work/expired.pem" 2>/dev/null
# One that becomes valid only a year from now.
openssl req -new -newkey rsa:2048 -nodes -keyout "$work/future.key" -out "$work/future.csr" \
  -subj "/O=Expected Firm/CN=Expected Firm" 2>/dev/null
openssl ca -batch -config "$work/ca.cnf" -cert "$certs/test_root.pem" -keyfile "$certs/test_root.key" \
  -startdate "$(date -u -d '+365 days' +%Y%m%d%H%M%SZ)" \
  -enddate "$(date -u -d '+1095 days' +%Y%m%d%H%M%SZ)" -create_serial -extfile "$work/leaf.ext" \
  -notext -in "$work/future.csr" -out "$work/future.pem" 2>/dev/null
# Time-stamping authorities under the test root and under the untrusted one.
cat > "$work/tsa.ext" <<'X'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X
# Authorities whose certificates lack what RFC 3161 asks of one: no extended key usage at all, the
# time-stamping usage not critical, a usage after it (a check that reads only the first usage
# would pass it), or a certificate of a certification authority.
grep -v extendedKeyUsage "$work/tsa.ext" > "$work/tsa_no_usage.ext"
sed 's/extendedKeyUsage=critical,/extendedKeyUsage=/' "$work/tsa.ext" > "$work/tsa_noncritical.ext"
sed 's/extendedKeyUsage=critical,timeStamping/extendedKeyUsage=critical,timeStamping,codeSigning/' \
  "$work/tsa.ext" > "$work/tsa_code_signing.ext"
sed -e 's/basicConstraints=CA:FALSE/basicConstraints=critical,CA:TRUE/' \
  -e 's/keyUsage=critical,digitalSignature/keyUsage=critical,digitalSignature,keyCertSign/' \
  "$work/tsa.ext" > "$work/tsa_ca.ext"
# Valid since 2019, as an authority's certificate is when it stamps.
make_tsa() {  # name, issuing root, [extensions file]
  openssl req -new -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" \
    -subj "/O=Time Firm/CN=Time Firm" 2>/dev/null
  openssl ca -batch -config "$work/ca.cnf" -cert "$certs/$2.pem" -keyfile "$certs/$2.key" \
    -startdate 20190101000000Z -enddate "$(date -u -d '+7000 days' +%Y%m%d%H%M%SZ)" \
    -create_serial -extfile "${3:-$work/tsa.ext}" -notext -in "$work/$1.csr" -out "$work/$1.pem" \
    2>/dev/null
}
make_tsa tsa test_root
make_tsa untrusted_tsa untrusted_root
make_tsa no_usage_tsa test_root "$work/tsa_no_usage.ext"
make_tsa noncritical_tsa test_root "$work/tsa_noncritical.ext"
make_tsa code_signing_tsa test_root "$work/tsa_code_signing.ext"
make_tsa ca_tsa test_root "$work/tsa_ca.ext"
cat "$work/untrusted_tsa.pem" "$certs/untrusted_root.pem" > "$work/untrusted_tsa_chain.pem"
make_signer other "Other Firm" test_root
make_signer upper "EXPECTED FIRM" test_root
make_signer untrusted "Expected Firm" untrusted_root
cat "$work/untrusted.pem" "$certs/untrusted_root.pem" > "$work/untrusted_chain.pem"

sign() {  # certificate chain, key, in, out, [osslsigncode options...]
  local chain=$1 key=$2 in=$3 target=$4
  shift 4
  rm -f "$target"
  osslsigncode sign -certs "$chain" -key "$key" "$@" -in "$in" -out "$target" >/dev/null
}
cd "$out"
cp "$program" unsigned.exe
cp "$other_program" "$work/other_program.exe"
sign "$work/expected.pem" "$work/expected.key" unsigned.exe expected.exe -h sha256
sign "$work/other.pem" "$work/other.key" unsigned.exe other.exe -h sha256
sign "$work/other.pem" "$work/other.key" unsigned.exe "$work/other_sha1.exe" -h sha1
sign "$work/expected.pem" "$work/expected.key" "$work/other_sha1.exe" other_nested_expected.exe \
  -h sha256 -nest
sign "$work/untrusted_chain.pem" "$work/untrusted.key" "$work/other_sha1.exe" nested_untrusted.exe \
  -h sha256 -nest
sign "$work/upper.pem" "$work/upper.key" unsigned.exe case_differs.exe -h sha256
sign "$work/expired.pem" "$work/expired.key" "$work/other_sha1.exe" nested_expired.exe \
  -h sha256 -nest
stamp_time=$(date -u -d 2020-06-01 +%s)
sign "$work/expired.pem" "$work/expired.key" "$work/other_sha1.exe" nested_expired_stamped.exe \
  -h sha256 -nest -TSA-certs "$work/tsa.pem" -TSA-key "$work/tsa.key" -TSA-time "$stamp_time"
sign "$work/expired.pem" "$work/expired.key" "$work/other_sha1.exe" \
  nested_expired_untrusted_stamp.exe -h sha256 -nest -TSA-certs "$work/untrusted_tsa_chain.pem" \
  -TSA-key "$work/untrusted_tsa.key" -TSA-time "$stamp_time"
sign "$work/future.pem" "$work/future.key" "$work/other_sha1.exe" nested_future_stamped.exe \
  -h sha256 -nest -TSA-certs "$work/tsa.pem" -TSA-key "$work/tsa.key" \
  -TSA-time "$(date -u -d '+730 days' +%s)"
sign "$work/expected.pem" "$work/expected.key" "$work/other_program.exe" "$work/other_signed.exe" \
  -h sha256
$edit forge-nested other_nested_expected.exe nested_flipped.exe
$edit graft-nested other.exe "$work/other_signed.exe" nested_other_file.exe
$edit add-signer other.exe "$work/other_signed.exe" second_signer.exe
sign "$work/expired.pem" "$work/expired.key" "$work/other_signed.exe" "$work/stamped_donor.exe" \
  -h sha256 -nest -TSA-certs "$work/tsa.pem" -TSA-key "$work/tsa.key" -TSA-time "$stamp_time"
$edit graft-stamp nested_expired.exe "$work/stamped_donor.exe" nested_expired_foreign_stamp.exe
$edit forge-stamp nested_expired_stamped.exe nested_expired_forged_stamp.exe
# No time-stamping tool signs with a certificate unfit for it: these tokens sign the TSTInfo of a
# genuine stamp again (the trusted authority's own re-signed token is the control).
$edit tst-info nested_expired_stamped.exe "$work/tst_info.der"
for stamp in resigned:tsa no_usage:no_usage_tsa noncritical:noncritical_tsa \
             code_signing:code_signing_tsa ca:ca_tsa; do
  openssl cms -sign -binary -nodetach -nosmimecap -outform DER -md sha256 \
    -econtent_type 1.2.840.113549.1.9.16.1.4 -signer "$work/${stamp#*:}.pem" \
    -inkey "$work/${stamp#*:}.key" -in "$work/tst_info.der" -out "$work/${stamp%%:*}_token.der"
  $edit replace-stamp nested_expired_stamped.exe "$work/${stamp%%:*}_token.der" \
    "nested_expired_${stamp%%:*}_stamp.exe"
done
$edit tamper expected.exe tampered.exe
