# Sourced by the scripts that test how Wine runs the stand-in program (tools/wine_*_test.sh), with
# $tag set to the argument their run gives it.
# The Windows process shows its Windows path in the process list; the Unix processes of the run
# (wine_run.sh's child, the reporter) show the Unix path.
windows_program() { pgrep -f "^[A-Za-z]:.*test_stand_in_program\.exe $tag\$"; }
# Every process below $1, however deep.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
