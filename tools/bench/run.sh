#!/usr/bin/env bash
# run.sh [RUNS]
# Unpacking benchmark, one command: builds a realistic payload (Wine's 64-bit DLLs found on this
# machine, about 300 MB of real PE files), packs it as packages are packed (7zz a -ms=64m) and
# measures side by side, in the x64 build's Wine prefix, RUNS times each (default 3, medians
# printed):
#   ours      unpack_bench.exe: the installer's own 7z unpacker alone (time of the unpack inside
#             the process; peak working set from GetProcessMemoryInfo)
#   7zz t     7zz t -mmt1 of the same archive (decoding only)
#   7zz x     7zz x -mmt1 of the same archive into the prefix's drive C:
#   silent    the whole silent install ("installer.exe --silent") of a browser package made of the
#             sample package and the same payload, packed the same way, carried by the Varnu host:
#             the host writes out and unpacks the package, the backend installs it
#   NSIS      an NSIS installer (SetCompressor /SOLID lzma) of the same payload, run with /S
# 7-Zip's times and peak memory come from /usr/bin/time; the silent install's and NSIS's peak is the
# largest peak resident size (VmHWM) of any of their Wine processes, sampled.
# Needs a built out/x64 (bash tools/build.sh). Work files go to out/x64/bench. Installs the Debian
# package nsis when makensis is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
build=$root/out/x64
work=$build/bench
target_mb=300

[ -x "$(command -v 7zz)" ] || { echo "7zz is missing (tools/setup.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }
if ! command -v makensis >/dev/null; then
  apt-get install -y nsis >/dev/null || { echo "makensis is missing (Debian package nsis)" >&2; exit 1; }
fi
cmake --build "$build" --target unpack_bench edition_varnu test_sample_package >/dev/null
rm -f "$build/bench/overrides.port"
"$root/tools/wine_env.sh" start "$build" >/dev/null
trap '"$root/tools/wine_env.sh" stop "$build" >/dev/null 2>&1 || true' EXIT
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# As the tests run Wine.
. "$root/tools/wine_command.sh"

# The payload: DLLs in name order until the target size is reached.
mkdir -p "$work"
if [ ! -f "$work/payload.done" ]; then
  source_dir=
  for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows; do
    [ -d "$d" ] && { source_dir=$d; break; }
  done
  [ -n "$source_dir" ] || { echo "no Wine DLL folder found" >&2; exit 1; }
  rm -rf "$work/payload"
  mkdir -p "$work/payload/bin"
  total=0
  for f in $(ls "$source_dir"/*.dll | sort); do
    cp "$f" "$work/payload/bin/"
    total=$((total + $(stat -c %s "$f")))
    [ "$total" -ge $((target_mb * 1048576)) ] && break
  done
  rm -f "$work/package.7z"
  (cd "$work/payload" && 7zz a -t7z -ms=64m -bd -bso0 -bsp0 "$work/package.7z" .)
  touch "$work/payload.done"
fi
files=$(find "$work/payload" -type f | wc -l)
payload_mb=$(du -sm --apparent-size "$work/payload" | cut -f1)
archive_mb=$(du -sm --apparent-size "$work/package.7z" | cut -f1)
blocks=$(7zz l -slt "$work/package.7z" | sed -n 's/^Blocks = //p')

# Everything runs in the prefix's drive C:, the archive included.
bench_c=$WINEPREFIX/drive_c/bench
rm -rf "$bench_c"
mkdir -p "$bench_c"
cp "$work/package.7z" "$bench_c/package.7z"

# The browser package: the sample package with the payload's files added to its list, packed as
# packages are; and the NSIS installer of the payload. Both are remade when the payload is.
if [ ! -f "$work/installers.done" ] || [ "$work/payload.done" -nt "$work/installers.done" ]; then
  rm -rf "$work/browser_package" "$work/browser_package.7z"
  cp -r "$build/bin/testdata/sample_package" "$work/browser_package"
  cp -r "$work/payload/bin" "$work/browser_package/bin"
  (cd "$work/browser_package" && find bin -type f | sort | sed 's|/|\\|g; s/$/\r/' >> files_list)
  (cd "$work/browser_package" && 7zz a -t7z -ms=64m -bd -bso0 -bsp0 "$work/browser_package.7z" .)
  rm -rf "$work/browser_package"
  # The 64-bit stub: this machine's Wine cannot run 32-bit programs.
  cat > "$work/nsis.nsi" <<NSI
Target amd64-unicode
Name "bench"
OutFile "$work/nsis_setup.exe"
SetCompressor /SOLID lzma
RequestExecutionLevel user
SilentInstall silent
InstallDir "C:\\bench\\nsis"
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/payload/*.*"
SectionEnd
NSI
  makensis -V1 "$work/nsis.nsi" >/dev/null
  touch "$work/installers.done"
fi
mkdir -p "$bench_c/host"
python3 "$root/desktop/windows/installer/package_fetcher/testdata/append_payload.py" \
  "$build/bin/editions/varnu/installer.exe" "$bench_c/host/installer.exe" "$work/browser_package.7z"
cp "$build/bin/editions/varnu/palvert.dll" "$bench_c/host/"
cp "$work/nsis_setup.exe" "$bench_c/nsis_setup.exe"
version=$("${wine[@]}" "$bench_c/host/installer.exe" --version | tr -d '\r')

# The installation asks for its default-preference overrides: a loopback server answers at once
# with none, as the maker's server does for a package without a campaign (without an answer the
# downloader would wait out its retry pause).
python3 - "$work/overrides.port" <<'PY' &
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def reply(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")
    do_GET = do_POST = reply
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
PY
overrides_server=$!
trap 'kill "$overrides_server" 2>/dev/null; "$root/tools/wine_env.sh" stop "$build" >/dev/null 2>&1 || true' EXIT
for _ in $(seq 100); do [ -f "$work/overrides.port" ] && break; sleep 0.05; done
overrides_url="http://127.0.0.1:$(cat "$work/overrides.port")/prefs"

# Runs the command with its arguments under /usr/bin/time and samples the peak resident size of
# every process whose command line holds PATTERN; appends "seconds peak_MB" to FILE.
# Usage: timed_with_peak FILE PATTERN COMMAND...
timed_with_peak() {
  local file=$1 pattern=$2
  shift 2
  python3 - "$pattern" "$work/peak.txt" "$work/peak.stop" <<'PY' &
import os, sys, time
pattern, out, stop = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
peaks = {}
while not os.path.exists(stop):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if pattern not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peaks[pid] = max(peaks.get(pid, 0), int(line.split()[1]))
        except OSError:
            pass
    time.sleep(0.02)
with open(out, "w") as f:
    f.write("%.1f\n" % (max(peaks.values(), default=0) / 1024))
PY
  local sampler=$!
  rm -f "$work/peak.stop"
  /usr/bin/time -f '%e' -o "$work/time.txt" "$@"
  touch "$work/peak.stop"
  wait "$sampler"
  rm -f "$work/peak.stop"
  echo "$(cat "$work/time.txt") $(cat "$work/peak.txt")" >> "$file"
}

# What an installation of the package leaves in the prefix's registry, taken away after each run.
remove_installation() {
  rm -rf "$bench_c/silent" "$bench_c/silent_tmp"
  for key in "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnu $version" \
             'Software\Classes\VarnuStable' 'Software\Classes\.vnx' \
             'Software\Classes\Applications\varnu.exe' \
             'Software\Clients\StartMenuInternet\VarnuStable' \
             'Software\Microsoft\Windows\CurrentVersion\App Paths\varnu.exe'; do
    "${wine[@]}" reg delete "HKCU\$key" /f /reg:32 >/dev/null 2>&1 || true
    "${wine[@]}" reg delete "HKCU\$key" /f >/dev/null 2>&1 || true
  done
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: > "$work/ours.txt"; : > "$work/7zz_t.txt"; : > "$work/7zz_x.txt"; : > "$work/silent.txt"
: > "$work/nsis.txt"
for i in $(seq "$runs"); do
  rm -rf "$bench_c/ours" "$bench_c/7zz"
  out=$("${wine[@]}" "$build/bin/unpack_bench.exe" 'C:\bench\package.7z' 'C:\bench\ours' | tr -d '\r')
  echo "$out" | grep -q '^result=0$' || { echo "unpack failed: $out" >&2; exit 1; }
  echo "$(echo "$out" | sed -n 's/^seconds=//p') $(echo "$out" | sed -n 's/^peak_working_set_mb=//p')" >> "$work/ours.txt"

  /usr/bin/time -f '%e %M' -o "$work/time.txt" 7zz t -mmt1 -bd -bso0 -bsp0 "$bench_c/package.7z"
  awk '{printf "%s %.1f\n", $1, $2 / 1024}' "$work/time.txt" >> "$work/7zz_t.txt"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" 7zz x -mmt1 -bd -bso0 -bsp0 -y -o"$bench_c/7zz" "$bench_c/package.7z"
  awk '{printf "%s %.1f\n", $1, $2 / 1024}' "$work/time.txt" >> "$work/7zz_x.txt"
  if [ "$i" = 1 ]; then
    diff -r "$bench_c/ours" "$bench_c/7zz" >/dev/null || { echo "our unpack differs from 7zz's" >&2; exit 1; }
  fi

  remove_installation
  timed_with_peak "$work/silent.txt" installer.exe "${wine[@]}" "$bench_c/host/installer.exe" --silent \
    '--installfolder=C:\bench\silent' '--temp-folder=C:\bench\silent_tmp' \
    --enable-installer-stats=0 --allusers=0 "--local-pref-default-overrides-server=$overrides_url" \
    || { echo "the silent install failed" >&2; exit 1; }
  if [ "$i" = 1 ]; then
    diff -r "$bench_c/7zz/bin" "$bench_c/silent/$version/bin" >/dev/null ||
      { echo "the silent install's files differ from 7zz's" >&2; exit 1; }
  fi
  remove_installation

  rm -rf "$bench_c/nsis"
  timed_with_peak "$work/nsis.txt" nsis_setup.exe "${wine[@]}" "$bench_c/nsis_setup.exe" /S \
    || { echo "the NSIS installer failed" >&2; exit 1; }
  if [ "$i" = 1 ]; then
    diff -r "$bench_c/7zz/bin" "$bench_c/nsis/bin" >/dev/null ||
      { echo "the NSIS install's files differ from 7zz's" >&2; exit 1; }
  fi
done
rm -rf "$bench_c/ours" "$bench_c/7zz" "$bench_c/nsis"

seconds() { cut -d' ' -f1 "$work/$1.txt" | median; }
peak() { cut -d' ' -f2 "$work/$1.txt" | median; }
ours_s=$(seconds ours); t_s=$(seconds 7zz_t); x_s=$(seconds 7zz_x)
silent_s=$(seconds silent); nsis_s=$(seconds nsis)

echo "Payload: $files files, $payload_mb MB; archive (7zz a -ms=64m): $archive_mb MB in $blocks blocks; $runs runs, medians"
printf '%-28s %10s %14s\n' "" "seconds" "peak MB"
printf '%-28s %10s %14s\n' "ours (7z unpack alone)" "$ours_s" "$(peak ours)"
printf '%-28s %10s %14s\n' "7zz t -mmt1" "$t_s" "$(peak 7zz_t)"
printf '%-28s %10s %14s\n' "7zz x -mmt1" "$x_s" "$(peak 7zz_x)"
printf '%-28s %10s %14s\n' "silent install (whole)" "$silent_s" "$(peak silent)"
printf '%-28s %10s %14s\n' "NSIS /S (solid LZMA)" "$nsis_s" "$(peak nsis)"
awk -v o="$ours_s" -v t="$t_s" -v x="$x_s" -v s="$silent_s" -v n="$nsis_s" 'BEGIN {
  printf "ours / 7zz t -mmt1: %.2f\nours / 7zz x -mmt1: %.2f\n", o / t, o / x
  printf "silent install / 7zz x -mmt1: %.2f (goal at most 1.0)\n", s / x
  printf "silent install / NSIS /S: %.2f (goal at most 0.5)\n", s / n }'
