#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a silent installation, as a user's script
# starts one, then a start of the installed browser. A sample browser package (a stand-in browser, the
# real "launcher.exe" and a few hundred resource files) is packed into the payload of the Varnu host
# program, and "installer.exe --silent" runs under Wine: the host unpacks its package and starts the
# package's installer as the backend, which installs it. Then the installed folder, the Uninstall
# entry, the install log, how the installation started the browser, and the installer's logs; at the
# end the installed "launcher.exe" is started as its shortcut starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
build=$root/out/x64
# The main job's installation lives in a Wine prefix of its own: the tests' prefix stays as the tests
# make it, and no test meets or changes this installation.
export VN_WINE_PREFIX_NAME=main_job_prefix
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

drive_c=$build/$VN_WINE_PREFIX_NAME/drive_c
job=$drive_c/vn_main_job
install_win='C:\vn_main_job\Programs\Varnu'
install=$job/Programs/Varnu
rm -rf "$job"
mkdir -p "$job/Programs"

section "The full installer: the Varnu host with the sample package as its payload"
bash "$root/tests/data/full_installer/make_full_installer.sh" \
  "$build/bin/testdata/sample_package" "$build/bin/editions/varnu/installer.exe" \
  "$build/bin/editions/varnu/palvert.dll" \
  "$root/desktop/windows/installer/package_fetcher/testdata/append_payload.py" "$job/host" 300
echo "  package: $(7zz l "$job/host/package.7z" | tail -n 1 | sed 's/  */ /g')"
echo "  installer.exe: $(stat -c %s "$job/host/installer.exe") bytes"

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
version=$(run "$build/bin/editions/varnu/installer.exe" --version | tr -d '\r')
# An earlier run's registration would make this one an upgrade.
for hive in HKCU HKLM; do
  for view in /reg:32 /reg:64; do
    run reg delete "$hive\\$uninstall_key\\Varnu $version" /f "$view" >/dev/null 2>&1 || true
  done
done

# The package's stand-in programs (the browser among them) write down how they were started.
export VN_STAND_IN_LOG='C:\vn_main_job\stand_in.log'

touch "$job/started"
section "installer.exe --silent"
# No statistics upload: the maker's server is not this machine's to reach.
code=0
run 'C:\vn_main_job\host\installer.exe' --silent "--installfolder=$install_win" \
  '--temp-folder=C:\vn_main_job\temp' --enable-installer-stats=0 --v=1 || code=$?
echo "  exit code $code"

section "Installed folder: $install_win (first and last entries of $(cd "$install" 2>/dev/null && find . -mindepth 1 | wc -l))"
if [ -d "$install" ]; then
  listing=$(cd "$install" && find . -mindepth 1 | sort | sed 's|^\./|  |')
  echo "$listing" | head -n 20
  echo "  ..."
  echo "$listing" | tail -n 5
fi

# The prefix's user is an administrator: the installation is for all users unless "--allusers=0".
section "Uninstall entry"
for hive in HKLM HKCU; do
  if run reg query "$hive\\$uninstall_key\\Varnu $version" /reg:32 >/dev/null 2>&1; then
    run reg query "$hive\\$uninstall_key\\Varnu $version" /reg:32 | tr -d '\r' |
      sed '/^$/d;s/^/  /'
  fi
done

section "Install log (installation_status.xml), head"
if [ -f "$install/installation_status.xml" ]; then
  head -n 16 "$install/installation_status.xml" | tr -d '\r' | sed 's/^/  /'
  echo "  ..."
else
  echo "  not written"
fi

section "What the installation started at its end"
if [ -s "$job/stand_in.log" ]; then
  tr -d '\r' < "$job/stand_in.log" | sed 's/^/  /'
else
  echo "  no program"
fi

section "The installer's logs (user's temporary folder): the silent process and the backend"
find "$drive_c"/users/*/Temp/"Varnu Installer" -name '*.log' -newer "$job/started" 2>/dev/null |
  sort | while read -r log; do
    echo "-- $(basename "$log")"
    tail -n 15 "$log" | tr -d '\r' | sed 's/^/  /'
  done

# As the Start menu shortcut does: the shell starts the installed launcher.exe without arguments,
# in the install folder (Wine's "start" opens it through the shell and waits for it). The launcher
# applies a ready update (there is none) and starts the browser stand-in, which writes down the
# command line it received: the launcher's own arguments, "--ran-launcher" and the opener id (the
# tag, then the program that started the launcher).
section "The browser started through the installed launcher.exe, as its shortcut starts it"
browser_log=$job/browser.log
rm -f "$browser_log"
launcher_code=0
if [ -f "$install/launcher.exe" ]; then
  VN_STAND_IN_LOG_VARNU='C:\vn_main_job\browser.log' \
    run start /wait /d "$install_win" "$install_win\\launcher.exe" || launcher_code=$?
  echo "  launcher.exe exit code $launcher_code"
  if [ -s "$browser_log" ]; then
    echo "  the browser received:"
    tr -d '\r' < "$browser_log" | sed 's/^/    /'
  else
    echo "  the browser was not started"
    [ "$code" = 0 ] && code=1
  fi
else
  echo "  not installed"
fi

section "The crash reporter"
# The silent process starts a reporter and hands its pid to the backend, which reports to it too.
pids=$(find "$drive_c"/users/*/Temp/"Varnu Installer" -name '*.log' -newer "$job/started" -exec \
  grep -ho -- '--crash-reporter-pid=[0-9]*' {} + 2>/dev/null | sort -u)
if [ -n "$pids" ]; then
  echo "  the backend was told: $pids"
else
  echo "  no installer process was told of a reporter"
fi
reporter_log=$(find "$drive_c"/users/*/Temp -maxdepth 1 -name 'varnu_crashreporter.log' -newer "$job/started" 2>/dev/null | head -n 1)
[ -n "$reporter_log" ] && echo "  the reporter's log: $(basename "$reporter_log") ($(stat -c %s "$reporter_log") bytes; no crash, nothing to say)"
exit "$code"
