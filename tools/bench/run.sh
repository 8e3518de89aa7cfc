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
# 7-Zip's times and peak memory come from /usr/bin/time. More columns (the silent install, an NSIS
# installer of the same payload) plug in at "Further columns" below.
# Needs a built out/x64 (bash tools/build.sh). Work files go to out/x64/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
build=$root/out/x64
work=$build/bench
target_mb=300

[ -x "$(command -v 7zz)" ] || { echo "7zz is missing (tools/setup.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }
cmake --build "$build" --target unpack_bench >/dev/null
"$root/tools/wine_env.sh" start "$build" >/dev/null
trap '"$root/tools/wine_env.sh" stop "$build" >/dev/null 2>&1 || true' EXIT
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64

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

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: > "$work/ours.txt"; : > "$work/7zz_t.txt"; : > "$work/7zz_x.txt"
for i in $(seq "$runs"); do
  rm -rf "$bench_c/ours" "$bench_c/7zz"
  out=$("$wine" "$build/bin/unpack_bench.exe" 'C:\bench\package.7z' 'C:\bench\ours' | tr -d '\r')
  echo "$out" | grep -q '^result=0$' || { echo "unpack failed: $out" >&2; exit 1; }
  echo "$(echo "$out" | sed -n 's/^seconds=//p') $(echo "$out" | sed -n 's/^peak_working_set_mb=//p')" >> "$work/ours.txt"

  /usr/bin/time -f '%e %M' -o "$work/time.txt" 7zz t -mmt1 -bd -bso0 -bsp0 "$bench_c/package.7z"
  awk '{printf "%s %.1f\n", $1, $2 / 1024}' "$work/time.txt" >> "$work/7zz_t.txt"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" 7zz x -mmt1 -bd -bso0 -bsp0 -y -o"$bench_c/7zz" "$bench_c/package.7z"
  awk '{printf "%s %.1f\n", $1, $2 / 1024}' "$work/time.txt" >> "$work/7zz_x.txt"
  if [ "$i" = 1 ]; then
    diff -r "$bench_c/ours" "$bench_c/7zz" >/dev/null || { echo "our unpack differs from 7zz's" >&2; exit 1; }
  fi
done
rm -rf "$bench_c/ours" "$bench_c/7zz"

seconds() { cut -d' ' -f1 "$work/$1.txt" | median; }
peak() { cut -d' ' -f2 "$work/$1.txt" | median; }
ours_s=$(seconds ours); t_s=$(seconds 7zz_t); x_s=$(seconds 7zz_x)

echo "Payload: $files files, $payload_mb MB; archive (7zz a -ms=64m): $archive_mb MB in $blocks blocks; $runs runs, medians"
printf '%-28s %10s %14s\n' "" "seconds" "peak MB"
printf '%-28s %10s %14s\n' "ours (7z unpack alone)" "$ours_s" "$(peak ours)"
printf '%-28s %10s %14s\n' "7zz t -mmt1" "$t_s" "$(peak 7zz_t)"
printf '%-28s %10s %14s\n' "7zz x -mmt1" "$x_s" "$(peak 7zz_x)"
# Further columns: a silent install of a package made from $work/payload ("installer.exe --silent")
# and an NSIS solid-LZMA installer of it run with /S, each timed the same way, go here.
awk -v o="$ours_s" -v t="$t_s" -v x="$x_s" 'BEGIN {
  printf "ours / 7zz t -mmt1: %.2f\nours / 7zz x -mmt1: %.2f\n", o / t, o / x }'
