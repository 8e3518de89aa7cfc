#!/usr/bin/env bash
# Installs what is missing, builds, and runs the furthest end-to-end path that exists: the sample
# browser package installed into the Wine prefix by the host as the installer's backend, started
# through the real installer runner by a small program that plays the installer window's part
# (tests/data/ui_side_main.cc); what was installed; the browser started through the installed
# launcher; then the uninstallation, and what is left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
build=$root/out/x64
"$root/tools/wine_env.sh" start "$build" >/dev/null
trap '"$root/tools/wine_env.sh" stop "$build"' EXIT
run() { "$root/tools/wine_run.sh" "$build" "$@"; }

section() { printf '\n== %s\n' "$1"; }

section "Host programs"
for edition in varnu quietbay; do
  exe=$build/bin/editions/$edition/installer.exe
  printf '%-9s version %s, internal %s, stream %s\n' "$edition" \
    "$(run "$exe" --version | tr -d '\r')" "$(run "$exe" --internal-version | tr -d '\r')" \
    "$(run "$exe" --stream | tr -d '\r')"
done

# The package is copied: the installation makes its master shortcut in the package folder.
package_win='C:\vn_main_job\package'
install_win='C:\vn_main_job\Programs\Varnu'
drive_c=$build/wineprefix/drive_c
package=$drive_c/vn_main_job/package
install=$drive_c/vn_main_job/Programs/Varnu
rm -rf "$drive_c/vn_main_job"
mkdir -p "$drive_c/vn_main_job/Programs"
cp -r "$build/bin/testdata/sample_package" "$package"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The backends write their logs into the user's temporary folder.
show_backend_log() {
  echo "-- the end of the last backend's log:"
  log=$(ls -t "$drive_c"/users/*/Temp/"Varnu Installer"/*.log 2>/dev/null | head -n 1)
  [ -n "$log" ] && tail -n 40 "$log"
}

# The package's stand-in programs (the launcher among them) write down how they were started.
export VN_STAND_IN_LOG='C:\vn_main_job\stand_in.log'

section "Installing the sample package (what the UI side hears)"
if ! run "$build/bin/ui_side.exe" install "$package_win" "$install_win"; then
  show_backend_log
  exit 1
fi

section "Installed tree: $install_win"
(cd "$install" && find . -mindepth 1 | sort | sed 's|^\./|  |')

section "Uninstall entry"
run reg query "$uninstall_key" /s | tr -d '\r' | sed '/^$/d;s/^/  /'

section "Install log (installation_status.xml), head"
if [ -f "$install/installation_status.xml" ]; then
  head -n 16 "$install/installation_status.xml" | tr -d '\r' | sed 's/^/  /'
  echo "  ..."
else
  echo "  not written: the installation's finalisation step is not built yet"
fi

section "The browser through the launcher"
if [ -s "$drive_c/vn_main_job/stand_in.log" ]; then
  echo "  the installation started:"
  tr -d '\r' < "$drive_c/vn_main_job/stand_in.log" | sed 's/^/    /'
fi
launcher=$build/bin/launcher.exe
if [ -f "$launcher" ] && [ -f "$install/launcher.exe" ]; then
  run "$install_win\\launcher.exe" && echo "  launcher.exe started the browser"
else
  echo "  the launcher is not built yet (the installed launcher.exe is the package's stand-in)"
fi

section "Uninstalling (what the UI side hears)"
# The uninstaller is the installer of the installed version, as the launcher starts it.
version=$(run "$build/bin/editions/varnu/installer.exe" --version | tr -d '\r')
if ! run "$build/bin/ui_side.exe" uninstall "$install_win\\$version" "$install_win"; then
  show_backend_log
  exit 1
fi

section "What is left"
# "k.bat" deletes what the running uninstaller held once its processes have ended.
for _ in $(seq 60); do
  [ -f "$install/k.bat" ] || break
  sleep 0.5
done
if [ ! -d "$install" ]; then
  echo "  the install folder is gone"
elif [ -z "$(ls -A "$install")" ]; then
  # "k.bat" removes the folder in its last line, once it has deleted itself; Wine's cmd holds the
  # batch file open until it ends.
  echo "  the install folder is empty (under Wine it stays: cmd holds k.bat open to the end)"
else
  echo "  in the install folder:"
  (cd "$install" && find . -mindepth 1 | sort | sed 's|^\./|    |')
fi
shortcuts=$(find "$drive_c/users" "$drive_c/ProgramData" -iname 'Varnu*.lnk' -not -path '*User Pinned*' \
  2>/dev/null | sed "s|^$drive_c|C:|")
echo "  shortcuts: ${shortcuts:-none}"
entries=$(run reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -c '^HKEY.*Varnu' || true)
echo "  Varnu Uninstall entries: $entries"
