#!/usr/bin/env bash
# check_windows_imports.sh [--known-dlls FILE] LEVEL BINARY...
#
# Fails when a 32-bit Windows binary would not load on the oldest Windows it is meant for: when it
# imports a function that Windows added after LEVEL (a _WIN32_WINNT value: 0x0600 for Vista, 0x0501 for
# XP SP3, 0x0502 for Server 2003), or, with --known-dlls, a library that FILE does not list (libraries outside
# Windows' known DLLs are looked for in the program's folder first). Delay-loaded imports count as
# imports (list_delay_imports.py beside this script finds them).
#
# The later functions are taken from MinGW's own headers: every Windows header that the project's sources
# include is read once at LEVEL and once at the latest level, and the functions declared only at the
# latest are later than LEVEL. MinGW declares a few functions at every level although Windows added them
# later; those are listed with their level in later_windows_functions.txt beside this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cc=${VN_I686_CC:-i686-w64-mingw32-gcc-posix}
objdump=${VN_I686_OBJDUMP:-i686-w64-mingw32-objdump}

known_dlls=""
if [ "${1:-}" = --known-dlls ]; then
  known_dlls=$2
  shift 2
fi
if [ $# -lt 2 ] || ! [[ $1 =~ ^0x0[0-9A-Fa-f]{3}$ ]]; then
  echo "usage: $0 [--known-dlls FILE] LEVEL BINARY..." >&2
  exit 2
fi
level=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The folder of MinGW's Windows headers.
include_dir=$(printf '#include <windows.h>\n' | "$cc" -E -x c - | sed -n 's@^# [0-9]* "\(.*\)/windows\.h".*@\1@p' | head -n 1)
[ -d "$include_dir" ] || { echo "cannot find MinGW's headers" >&2; exit 2; }

# Every <header.h> that the project's own sources include and MinGW provides, but the C++-only ones
# (the functions they declare come from the C headers beside them).
headers=$(find "$root" \( -path "$root/out" -o -path "$root/.git" -o -path "$root/third_party/cache" \) -prune \
            -o \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) -type f -print0 |
          xargs -0 sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*<([A-Za-z0-9_/]+\.h)>.*@\1@p' |
          sort -u | grep -vE '^(wrl|winrt)/' | while read -r h; do if [ -f "$include_dir/$h" ]; then echo "$h"; fi; done)

# declared_functions LEVEL_VALUE NTDDI_VALUE OUT: the names of the functions that MinGW's headers declare.
declared_functions() {
  local winnt=$1 ntddi=$2 out=$3 tu=$work/tu_$1.c
  local defines=(-D_WIN32_WINNT="$winnt" -DWINVER="$winnt" -DNTDDI_VERSION="$ntddi" -DUNICODE -D_UNICODE)
  # aux-info lists every function prototype in the unit: "/* FILE:LINE:NC */ extern TYPE NAME (ARGS);".
  extract() {
    sed -nE "s@^/\* ${include_dir}/[^ ]+:N[CF] \*/ .*[ *]([A-Za-z_][A-Za-z0-9_]*) \(.*@\1@p" "$1"
  }
  unit() {  # FILE HEADER...: a unit with <windows.h> and the headers
    local file=$1; shift
    { echo '#define SECURITY_WIN32'; echo '#include <windows.h>'
      for h in "$@"; do echo "#include <$h>"; done; } > "$file"
  }
  # One unit with every header; a header that breaks it (one that clashes with another, such as
  # <winhttp.h> with <wininet.h>) is found from the compiler's "included from" lines and read in a
  # unit of its own; one that cannot be read even so (a C++-only one) is left out and reported.
  local remaining=$headers alone=""
  : > "$out"
  while :; do
    # shellcheck disable=SC2086
    unit "$tu" $remaining
    if "$cc" -fsyntax-only -aux-info "$work/aux_$winnt" "${defines[@]}" "$tu" 2> "$work/errors_$winnt"; then
      extract "$work/aux_$winnt" >> "$out"
      break
    fi
    local line
    line=$(sed -nE "s@.*from ${tu}:([0-9]+).*@\1@p; s@^${tu}:([0-9]+):.*@\1@p" "$work/errors_$winnt" | head -n 1)
    local culprit
    culprit=$(sed -n "${line:-0}s/^#include <\(.*\)>$/\1/p" "$tu")
    if [ -z "$culprit" ]; then
      cat "$work/errors_$winnt" >&2
      echo "cannot read MinGW's headers at $winnt" >&2
      exit 2
    fi
    alone="$alone $culprit"
    remaining=$(echo "$remaining" | grep -vxF "$culprit")
  done
  local h
  for h in $alone; do
    unit "$tu" "$h"
    if "$cc" -fsyntax-only -aux-info "$work/aux_$winnt" "${defines[@]}" "$tu" 2> "$work/errors_$winnt"; then
      extract "$work/aux_$winnt" >> "$out"
    else
      echo "warning: <$h> cannot be read as C at $winnt; its functions are not checked" >&2
    fi
  done
}

# The declared functions depend only on the compiler, the headers the sources include and the level:
# with VN_IMPORT_CHECK_CACHE set (a folder), each level is read once and kept there, so that checks of
# several binaries or levels in one build do not read MinGW's headers again each time.
# The key covers what the lists come from: the compiler, the headers themselves (MinGW's headers are
# packaged apart from the compiler and change without it), the headers the sources include, and this
# script's way of reading them.
cache=${VN_IMPORT_CHECK_CACHE:-}
cache_key=$( { "$cc" --version; echo "$include_dir"
               find "$include_dir" -type f -printf '%P %s %T@\n' | sort
               echo "$headers"; sha1sum < "$0"; } | sha1sum | cut -c1-16)
# declared_functions_cached LEVEL_VALUE NTDDI_VALUE OUT
declared_functions_cached() {
  if [ -z "$cache" ]; then
    declared_functions "$@"
    return
  fi
  local kept=$cache/declared_${cache_key}_$1.txt
  # An empty list is never a result (every level declares CreateFileW): such a file is not used.
  if [ -s "$kept" ]; then
    cp "$kept" "$3"
    return
  fi
  declared_functions "$@"
  # Checks that run at once may both read a level: the last one's copy stays, whole either way. A
  # cache that cannot be written costs time only.
  local copy=$kept.$BASHPID
  if ! { mkdir -p "$cache" && cp "$3" "$copy" && mv -f "$copy" "$kept"; } 2>/dev/null; then
    rm -f "$copy" 2>/dev/null || true
    echo "warning: cannot keep the declared functions in $cache; the headers are read again next time" >&2
  fi
}

declared_functions_cached "$level" "$(printf '0x%04X0000' "$((level))")" "$work/at_level" &
at_level_pid=$!
declared_functions_cached 0x0A00 0x0A00000B "$work/at_latest"
wait "$at_level_pid"
sort -u "$work/at_level" > "$work/at_level.sorted"
sort -u "$work/at_latest" > "$work/at_latest.sorted"
comm -13 "$work/at_level.sorted" "$work/at_latest.sorted" > "$work/later"
# Lists read wrongly (no functions at all, or none that the headers keep for later levels) would let
# every import pass.
for list in at_level at_latest; do
  if ! grep -qx CreateFileW "$work/$list.sorted"; then
    echo "the functions declared by MinGW's headers were not read: the list lacks CreateFileW" >&2
    exit 2
  fi
done
if ! grep -qx CreateFile2 "$work/later" && [ $((level)) -lt $((0x0602)) ]; then
  echo "the list of later functions is broken: it lacks CreateFile2" >&2
  exit 2
fi
while read -r since name; do
  case $since in '#'*|'') continue ;; esac
  [ $((since)) -gt $((level)) ] && echo "$name" >> "$work/later"
done < "$here/later_windows_functions.txt"
sort -u -o "$work/later" "$work/later"
if ! grep -qx GetSystemTimePreciseAsFileTime "$work/later" && [ $((level)) -lt $((0x0602)) ]; then
  echo "the list of later functions is broken: it lacks GetSystemTimePreciseAsFileTime" >&2
  exit 2
fi

fail=0
for binary in "$@"; do
  # "DLL Name: X" starts each library's imports; its functions follow as "<hint> <name>" lines.
  if ! "$objdump" -p "$binary" > "$work/dump"; then
    echo "cannot read $binary"; fail=1; continue
  fi
  awk '/^The Import Tables/ { in_imports = 1; next }
       /^(The |There |PE File)/ { in_imports = 0 }
       in_imports && /^[[:space:]]*DLL Name:/ { dll = $3; print "dll " dll; next }
       in_imports && dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ {
         print "fn " dll " " $3 }' "$work/dump" > "$work/imports"
  # Delay-loaded libraries are searched for and bound like the others, only later; objdump cannot
  # see the ones MinGW's delay-import libraries make.
  if ! python3 "$here/list_delay_imports.py" "$binary" >> "$work/imports"; then
    echo "cannot read the delay-loaded imports of $binary"; fail=1; continue
  fi
  bad=0
  if [ -n "$known_dlls" ]; then
    while read -r dll; do
      echo "$binary: imports $dll, which is not one of Windows' known DLLs"; bad=1
    done < <(awk 'NR == FNR { if ($1 !~ /^#/) known[tolower($1)] = 1; next }
                  $1 == "dll" && !(tolower($2) in known) { print $2 }' "$known_dlls" "$work/imports")
  fi
  while read -r dll name; do
    echo "$binary: imports $dll!$name, which is later than Windows $level"; bad=1
  done < <(awk 'NR == FNR { later[$1] = 1; next } $1 == "fn" && ($3 in later) { print $2, $3 }' \
             "$work/later" "$work/imports")
  [ $bad = 0 ] && echo "ok: $binary"
  [ $bad = 0 ] || fail=1
done
exit $fail
