#!/usr/bin/env bash
# check_launcher_binary.sh LAUNCHER...: each is a 32-bit Windows GUI program that exports Launch by
# name.
set -eu
fail=0
for f in "$@"; do
  desc=$(file -b "$f" 2>&1)
  case $desc in
    *PE32\ *GUI*Intel\ 80386*) echo "ok: $f: $desc" ;;
    *) echo "not a 32-bit GUI PE: $f: $desc"; fail=1 ;;
  esac
  if i686-w64-mingw32-objdump -p "$f" | sed -n '/Ordinal\/Name Pointer/,/^$/p' |
       grep -qE '^\s*\[\s*[0-9]+\]\s+Launch$'; then
    echo "ok: $f exports Launch"
  else
    echo "$f does not export Launch"; fail=1
  fi
done
exit $fail
