#!/usr/bin/env bash
# make_test_certificates.sh OUT_DIR EXPECTED_SIGNER
# Makes the test certificates of the signed test files and of the sample package, with openssl:
#   test_root.{pem,key,cer}     a test root CA (the DER .cer goes into the test prefix's Root store)
#   expected_signer.{pem,key}   a code-signing certificate named EXPECTED_SIGNER (the branding's
#                               "expected_signer"), issued by the test root
#   case_signer.{pem,key}       the same name in upper case, issued by the test root
#   other_signer.{pem,key}      another publisher, issued by the test root
#   untrusted_signer.{pem,key}  EXPECTED_SIGNER issued by a root that no store trusts;
#                               untrusted_signer_chain.pem holds it with that root
set -euo pipefail
out=$1
expected=$2
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/leaf.ext" <<'X'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X

cat > "$work/root.ext" <<'X'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
X
cat > "$work/ca.cnf" <<X
[ca]
default_ca = roots
[roots]
database = $work/index.txt
serial = $work/serial
new_certs_dir = $work
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
X
touch "$work/index.txt"
# Valid since 2015, so that signatures time-stamped in earlier years chain to it at their time.
make_root() {  # name, common name
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$work/$1.csr" -subj "/CN=$2" \
    2>/dev/null
  openssl ca -batch -selfsign -config "$work/ca.cnf" -keyfile "$1.key" -in "$work/$1.csr" \
    -startdate 20150101000000Z -enddate "$(date -u -d '+7300 days' +%Y%m%d%H%M%SZ)" \
    -create_serial -extfile "$work/root.ext" -notext -out "$1.pem" 2>/dev/null
}
make_signer() {  # name, publisher name, issuing root
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$work/$1.csr" \
    -subj "/O=$2/CN=$2" 2>/dev/null
  openssl x509 -req -in "$work/$1.csr" -CA "$3.pem" -CAkey "$3.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 7000 -extfile "$work/leaf.ext" -out "$1.pem" \
    2>/dev/null
}

make_root test_root "Installer Test Root"
make_root untrusted_root "Untrusted Test Root"
make_signer expected_signer "$expected" test_root
make_signer case_signer "${expected^^}" test_root
make_signer other_signer "Other Test Publisher" test_root
make_signer untrusted_signer "$expected" untrusted_root
cat untrusted_signer.pem untrusted_root.pem > untrusted_signer_chain.pem
openssl x509 -in test_root.pem -outform der -out test_root.cer
