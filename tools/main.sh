#!/usr/bin/env bash
# Installs what is missing, builds, and runs the furthest end-to-end path that exists: each edition's
# host program under Wine answering its version queries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
build=$root/out/x64
"$root/tools/wine_env.sh" start "$build" >/dev/null
trap '"$root/tools/wine_env.sh" stop "$build"' EXIT
for edition in varnu quietbay; do
  exe=$build/bin/editions/$edition/installer.exe
  for query in version internal-version stream; do
    printf '%-9s --%-17s ' "$edition" "$query"
    code=0
    "$root/tools/wine_run.sh" "$build" "$exe" "--$query" || code=$?
    echo "   (exit code $code)"
  done
done
