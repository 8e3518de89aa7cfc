#!/usr/bin/env bash
# help_console_test.sh WINE_RUN BUILD_DIR INSTALLER
# The host's "help" and "?" roles on a terminal of their own (a pseudo-terminal made by script): the
# help goes to the console the installer opens, and the run waits for a key before it ends with 0.
set -u
wine_run=$1 build=$2 installer=$3
status=0
for switch in --help /?; do
  # The key for the final pause comes from standard input.
  output=$(printf '\n' | timeout 60 script -qec "$wine_run $build $installer $switch" /dev/null 2>&1)
  code=$?
  if [ "$code" != 0 ]; then
    echo "$switch: exit code $code"; status=1
  fi
  # The console wraps long lines and adds terminal controls: short lines are looked for.
  for line in "Varnu Installer [0-9.]* Stable" \
              "The following command line parameters affect the behavior of the installer:" \
              "  allusers=\[0|1\]" \
              "    Default value: True when running from an administrative acount." \
              "Languages available for the language option:" \
              "be, bg, bn, ca, cs, da, de, el, en-GB, en, es-419, es, fi" \
              "Features available through command-line switches:" \
              "Press any key to continue"; do
    if ! printf '%s' "$output" | tr -d '\r' | grep -q -- "$line"; then
      echo "$switch: missing \"$line\" in:"; printf '%s\n' "$output"; status=1
    fi
  done
done
exit $status
