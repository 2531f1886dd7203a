# What the shell tests of the check scripts share; sourced, after they set
# $check (the check script) and fails=0.
#
# check_case <name> <status> <output> <tree>: runs the check on Tree and
# compares its exit status and its output (stdout and stderr) with the
# expected ones, counting a mismatch in $fails.
check_case() {
  local name="$1" status="$2" output="$3" tree="$4"
  local got=0 out
  out="$(bash "$check" "$tree" 2>&1)" || got=$?
  if [ "$got" != "$status" ] || [ "$out" != "$output" ]; then
    echo "FAIL $name: status $got, output:"
    echo "$out"
    fails=$((fails + 1))
  else
    echo "ok   $name"
  fi
}
