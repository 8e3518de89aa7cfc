#!/usr/bin/env bash
# check_windows_imports_test.sh: check_windows_imports.sh finds what it is for in small 32-bit
# libraries built here, each with one deliberate import, and passes a library without one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cc=${VN_I686_CC:-i686-w64-mingw32-gcc-posix}
dlltool=${VN_I686_DLLTOOL:-i686-w64-mingw32-dlltool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, compile flags, link flags, body of the exported function.
build() {
  printf '#define SECURITY_WIN32\n#include <windows.h>\n#include <security.h>\n__declspec(dllexport) DWORD Probe(void) { %s }\n' "$4" > "$work/$1.c"
  "$cc" -shared -o "$work/$1.dll" $2 "$work/$1.c" $3
}
build vista "" "" 'Sleep(0); return (DWORD)GetTickCount64();'
build win8_unguarded "" "" 'FILETIME t; GetSystemTimePreciseAsFileTime(&t); return t.dwLowDateTime;'
build win8_guarded "-D_WIN32_WINNT=0x0602" "" \
  'return CreateFile2(L"x", GENERIC_READ, 0, OPEN_EXISTING, NULL) != INVALID_HANDLE_VALUE;'
build win7_guarded "-D_WIN32_WINNT=0x0601" "" 'return (DWORD)GetActiveProcessorCount(0);'
build not_known_dll "" "-lsecur32" 'WCHAR n[64]; ULONG s = 64; return GetUserNameExW(NameSamCompatible, n, &s);'
# A Windows 7 function that MinGW's headers declare for Vista already.
build declared_for_vista "-D_WIN32_WINNT=0x0600" "" \
  'TP_POOL_STACK_INFORMATION i; return QueryThreadpoolStackInformation(NULL, &i);'
# What a binary for Windows XP must do without, and what it may use.
build srw_lock "" "" 'SRWLOCK l = SRWLOCK_INIT; AcquireSRWLockExclusive(&l); ReleaseSRWLockExclusive(&l); return 0;'
build condition_variable "" "" 'CONDITION_VARIABLE c; InitializeConditionVariable(&c); WakeConditionVariable(&c); return 0;'
build bcrypt_user "" "-lbcrypt" \
  'LONG WINAPI BCryptGenRandom(void*, UCHAR*, ULONG, ULONG); UCHAR b[4]; return (DWORD)BCryptGenRandom(NULL, b, 4, 2);'
build xp_clean "" "" 'CRITICAL_SECTION c; InitializeCriticalSection(&c); EnterCriticalSection(&c); LeaveCriticalSection(&c); DeleteCriticalSection(&c); return GetTickCount();'
# Delay-loaded through dlltool's delay-import libraries, which leave the PE header's delay-import
# directory empty. delay_library LIBRARY DLL FUNCTION: the import library of one function.
delay_library() {
  printf 'LIBRARY %s\nEXPORTS\n%s\n' "$2" "$3" > "$work/$1.def"
  "$dlltool" -k --input-def "$work/$1.def" --output-delaylib "$work/lib$1.a"
}
delay_library secur32_delayed secur32.dll GetUserNameExW@12
delay_library kernel32_delayed kernel32.dll GetSystemTimePreciseAsFileTime@4
delay_library user32_delayed user32.dll MessageBeep@4
build delayed_not_known_dll "" "$work/libsecur32_delayed.a" \
  'WCHAR n[64]; ULONG s = 64; return GetUserNameExW(NameSamCompatible, n, &s);'
build delayed_later_function "" "$work/libkernel32_delayed.a" \
  'FILETIME t; GetSystemTimePreciseAsFileTime(&t); return t.dwLowDateTime;'
build delayed_known_dll "" "$work/libuser32_delayed.a" 'return MessageBeep(0);'

fail=0
# check LEVEL WITH_KNOWN_DLLS LIBRARY=PATTERN...: one run of the check over the libraries, and the line
# it must print for each ("ok: " when the library passes).
check() {
  local level=$1 known=$2 args=()
  [ "$known" = yes ] && args=(--known-dlls "$here/known_dlls_0600.txt")
  shift 2
  local libraries=() expectation
  for expectation in "$@"; do libraries+=("$work/${expectation%%=*}.dll"); done
  local output
  output=$("$here/check_windows_imports.sh" "${args[@]}" "$level" "${libraries[@]}" 2>&1) || true
  for expectation in "$@"; do
    local library=${expectation%%=*} pattern=${expectation#*=}
    local line
    line=$(grep -F "$work/$library.dll" <<< "$output" | grep -E "$pattern" | head -n 1 || true)
    if [ -n "$line" ]; then
      echo "ok: $library at $level: ${line#*: }"
    else
      echo "FAILED: $library at $level (known DLLs: $known) must match /$pattern/; the check said:"
      echo "$output"
      fail=1
    fi
  done
}
check 0x0600 yes \
  "vista=^ok: " \
  "win8_unguarded=imports KERNEL32.dll!GetSystemTimePreciseAsFileTime, which is later than Windows 0x0600" \
  "win8_guarded=imports KERNEL32.dll!CreateFile2, which is later than Windows 0x0600" \
  "win7_guarded=imports KERNEL32.dll!GetActiveProcessorCount, which is later than Windows 0x0600" \
  "not_known_dll=imports Secur32.dll, which is not one of Windows' known DLLs" \
  "declared_for_vista=imports KERNEL32.dll!QueryThreadpoolStackInformation, which is later than Windows 0x0600" \
  "delayed_not_known_dll=imports secur32.dll, which is not one of Windows' known DLLs" \
  "delayed_later_function=imports kernel32.dll!GetSystemTimePreciseAsFileTime, which is later than Windows 0x0600" \
  "delayed_known_dll=^ok: "
# The level is a parameter: what passes for Vista fails for XP; without a list, any library may be imported.
check 0x0502 no \
  "vista=imports KERNEL32.dll!GetTickCount64, which is later than Windows 0x0502" \
  "not_known_dll=^ok: "
# Windows XP SP3 with its list of libraries taken from the system folder.
check_xp() {
  local args=(--known-dlls "$here/known_dlls_0501.txt")
  local libraries=() expectation output
  for expectation in "$@"; do libraries+=("$work/${expectation%%=*}.dll"); done
  output=$("$here/check_windows_imports.sh" "${args[@]}" 0x0501 "${libraries[@]}" 2>&1) || true
  for expectation in "$@"; do
    local library=${expectation%%=*} pattern=${expectation#*=} line
    line=$(grep -F "$work/$library.dll" <<< "$output" | grep -E "$pattern" | head -n 1 || true)
    if [ -n "$line" ]; then
      echo "ok: $library at 0x0501: ${line#*: }"
    else
      echo "FAILED: $library at 0x0501 must match /$pattern/; the check said:"
      echo "$output"
      fail=1
    fi
  done
}
check_xp \
  "xp_clean=^ok: " \
  "vista=imports KERNEL32.dll!GetTickCount64, which is later than Windows 0x0501" \
  "srw_lock=imports KERNEL32.dll!(AcquireSRWLockExclusive|ReleaseSRWLockExclusive), which is later than Windows 0x0501" \
  "condition_variable=imports KERNEL32.dll!(InitializeConditionVariable|WakeConditionVariable), which is later than Windows 0x0501" \
  "bcrypt_user=imports (bcrypt|BCRYPT).dll, which is not one of Windows' known DLLs"
exit $fail
