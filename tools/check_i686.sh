#!/usr/bin/env bash
# check_i686.sh I686_BUILD_DIR: the shipping binaries are 32-bit PE files, the engine exports
# RunInstaller by name and reads no test settings.
set -eu
bin=$1/bin
fail=0
for f in "$bin/palvert.dll" "$bin/editions/varnu/installer.exe" "$bin/editions/quietbay/installer.exe"; do
  desc=$(file -b "$f" 2>&1)
  case $desc in
    *PE32\ *Intel\ 80386*) echo "ok: $f: $desc" ;;
    *) echo "not a 32-bit PE: $f: $desc"; fail=1 ;;
  esac
done
if i686-w64-mingw32-objdump -p "$bin/palvert.dll" | sed -n '/Ordinal\/Name Pointer/,/^$/p' | grep -qE '^\s*\[\s*[0-9]+\]\s+RunInstaller$'; then
  echo "ok: palvert.dll exports RunInstaller"
else
  echo "palvert.dll does not export RunInstaller"; i686-w64-mingw32-objdump -p "$bin/palvert.dll" | sed -n '/Export/,/^$/p' | head -20; fail=1
fi
# The shipping engine never takes test settings from the environment (the test edition does).
for name in VN_TEST_SYSTEM_FACTS VN_TEST_NETWORK_SETTINGS; do
  if strings -el "$bin/palvert.dll" | grep -q "$name"; then
    echo "palvert.dll reads $name"; fail=1
  else
    echo "ok: palvert.dll does not read $name"
  fi
done
# The legacy installer and its host (built with the win32-threads compilers).
for f in "$bin/editions/legacy/brenlo.dll" "$bin/editions/legacy/legacy_installer.exe"; do
  desc=$(file -b "$f" 2>&1)
  case $desc in
    *PE32\ *Intel\ 80386*) echo "ok: $f: $desc" ;;
    *) echo "not a 32-bit PE: $f: $desc"; fail=1 ;;
  esac
done
if i686-w64-mingw32-objdump -p "$bin/editions/legacy/brenlo.dll" | sed -n '/Ordinal\/Name Pointer/,/^$/p' | grep -qE '^\s*\[\s*[0-9]+\]\s+RunInstaller$'; then
  echo "ok: brenlo.dll exports RunInstaller"
else
  echo "brenlo.dll does not export RunInstaller"; fail=1
fi
exit $fail
