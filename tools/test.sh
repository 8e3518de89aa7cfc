#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test under Wine. The 32-bit build is
# a CTest entry of its own (i686_build), which the checks of the shipping binaries wait for: it
# compiles while the first tests run, which mostly wait on Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
VN_BUILD_ARCHES=x86_64 bash "$root/tools/build.sh"
cd "$root/out/x64"
# tools/wine_run.sh writes down each entry that it ran again (a second run that passes would
# otherwise hide the first one's failure in CTest's log) in the file named here; this run's list is
# printed at the end.
export VN_WINE_RERUN_LOG=$root/out/x64/wine_reruns.txt
rm -f "$VN_WINE_RERUN_LOG"
# A build folder without tests (configured with VN_BUILD_TESTS=OFF, say) is a failure, not a pass.
# Entries that set no time limit of their own (the scripts and checks) get the test binaries' one.
# One slot a processor: with two more, a brenlo close test that waits on Wine's closing threads
# failed once on eight cores, not yet explained, so the run keeps the load it was measured with.
code=0
ctest --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)" || code=$?
echo
if [ -s "$VN_WINE_RERUN_LOG" ]; then
  echo "Entries that tools/wine_run.sh ran again:"
  sed 's/^/  /' "$VN_WINE_RERUN_LOG"
else
  echo "No entry was run again."
fi
exit "$code"
