# Sourced by the tools' test scripts: make_work_folder NAME makes a new folder for the test's files in
# the temporary folder (in /tmp where that one cannot be written), sets `work` to it and removes it
# when the script ends. Where no folder can be made the script ends with a message.
make_work_folder() {
  local temp
  work=
  for temp in "${TMPDIR:-/tmp}" /tmp; do
    work=$(mktemp -d "$temp/$1.XXXXXX" 2>/dev/null) && break
  done
  [ -n "$work" ] && [ -d "$work" ] || { echo "cannot make a temporary folder"; exit 1; }
  trap 'rm -rf "$work"' EXIT
}
