#!/usr/bin/env bash
# make_sample_package.sh OUT_DIR HOST_EXE ENGINE_DLL STAND_IN CERT_DIR LAUNCHER BROWSER
# Makes the sample browser package that the installation tests install, from the Varnu edition's
# host, engine and launcher, the stand-in programs (tests/data/stand_in_program_main.cc, and
# tests/data/gui_browser_main.cc for the browser) and the files beside this script; the test
# certificates of tests/data/signing sign what is signed.
#
# OUT_DIR/sample_package/: the unpacked package folder
#   installer.exe            the host, signed by the expected signer; palvert.dll beside it
#   launcher.exe             the Varnu edition's launcher
#   varnu.exe                the stand-in browser (a GUI program)
#   installer_helper.exe, installer_helper_64.exe   stand-ins
#   resources\...            payload; varnu.VisualElementsManifest.xml, a root file
#   files_list, root_files_list   the names to install (CR LF lines)
#   installer_prefs_include.json, pref_default_overrides, server_tracking_data
# OUT_DIR/sample_components/<variant>/sample_installer.exe: a component installer (a stand-in) for
#   the switch "components" = "sample:sample_components\<variant>", signed by the expected signer
#   ("signed"), unsigned, tampered after signing, or signed by another publisher ("other_signer");
#   sample_components/suite_assistant/assistant_installer.exe is the signed "suite" component.
set -euo pipefail
out=$1
host=$2
engine=$3
stand_in=$4
certs=$5
launcher=$6
browser=$7
here=$(cd "$(dirname "$0")" && pwd)
edit="python3 $here/../signing/edit_signature.py"
package=$out/sample_package
components=$out/sample_components

sign() {  # certificate name, in, out
  osslsigncode sign -certs "$certs/$1.pem" -key "$certs/$1.key" -h sha256 -in "$2" -out "$3" \
    >/dev/null
}

rm -rf "$package" "$components"
mkdir -p "$package"
sign expected_signer "$host" "$package/installer.exe"
cp "$engine" "$package/palvert.dll"
cp "$launcher" "$package/launcher.exe"
cp "$browser" "$package/varnu.exe"
for name in installer_helper.exe installer_helper_64.exe; do
  cp "$stand_in" "$package/$name"
done
cp -r "$here/payload/." "$package/"
cp "$here/installer_prefs_include.json" "$here/pref_default_overrides" \
   "$here/server_tracking_data" "$package/"

files=(
  installer.exe
  palvert.dll
  varnu.exe
  'resources\default bookmarks.html'
  'resources\empty.dat'
  'resources\locales\de.pak'
  'resources\locales\en-US.pak'
  'resources\locales\español.pak'
)
printf '%s\r\n' "${files[@]}" > "$package/files_list"
printf '%s\r\n' varnu.VisualElementsManifest.xml > "$package/root_files_list"

mkdir -p "$components"/{signed,unsigned,tampered,other_signer,suite_assistant}
sign expected_signer "$stand_in" "$components/signed/sample_installer.exe"
cp "$stand_in" "$components/unsigned/sample_installer.exe"
$edit tamper "$components/signed/sample_installer.exe" \
  "$components/tampered/sample_installer.exe"
sign other_signer "$stand_in" "$components/other_signer/sample_installer.exe"
sign expected_signer "$stand_in" "$components/suite_assistant/assistant_installer.exe"
