#!/usr/bin/env bash
# wine_server_test.sh BUILD_DIR
# After tools/wine_env.sh start the prefix's wineserver is the lasting one (its last -p option without
# a number of seconds): a server that a program started ends as soon as no program runs, and the next
# test's program would start it again, with Wine's system processes writing into that test's output.
set -u
build=$(cd "$1" && pwd)
prefix=$build/${VN_WINE_PREFIX_NAME:-wineprefix}
found=0
for pid in $(pgrep -x wineserver64) $(pgrep -x wineserver); do
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" || continue
  found=1
  args=$(tr '\0' ' ' <"/proc/$pid/cmdline")
  last=$(tr '\0' '\n' <"/proc/$pid/cmdline" | grep -E '^-p[0-9]*$' | tail -n 1)
  if [ "$last" = "-p" ]; then
    echo "ok: the server of $prefix ($pid: $args) stays"
  else
    echo "FAILED: the server of $prefix ($pid: $args) ends once no program runs"
    exit 1
  fi
done
[ "$found" = 1 ] || { echo "FAILED: no wineserver runs for $prefix"; exit 1; }
