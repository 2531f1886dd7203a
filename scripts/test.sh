#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the plain build, the
# sanitizer build, and each fuzz target for a short while.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"

passed=0
# Runs one stage and says how long it took, in wall time and in processor
# time (user and system, of the stage's own processes only), so that CI's log
# shows where the time goes and the processor time tells what the stage would
# take on fewer cores, whatever else the machine is doing.
stage() {
  local name="$1"
  shift
  /usr/bin/time -f "stage $name: %e s wall, %U s user, %S s sys" "$@"
}
# Becomes ctest on one build's tests (run it in a subshell), writing
# build/<flavour>/ctest.log, with the environment settings given after the
# flavour.
run_ctest() {
  local flavour="$1"
  shift
  cd "build/$flavour" && exec env "$@" /usr/bin/time -f "stage $flavour tests (beside the next build): %e s wall, %U s user, %S s sys" \
    ctest --output-on-failure -j "$jobs" >ctest.log 2>&1
}
# A build's tests spend most of their time waiting (child processes, lock
# polls, program start-up), so they run beside the next build, which keeps
# the cores busy: start_ctest starts them in the background, finish_ctest
# waits, shows the log and stops the script when a test failed.
ctest_pid=""
trap '[ -z "$ctest_pid" ] || kill "$ctest_pid" 2>/dev/null || true' EXIT
start_ctest() {
  run_ctest "$@" &
  ctest_pid=$!
}
finish_ctest() {
  local status=0
  wait "$ctest_pid" || status=$?
  ctest_pid=""
  cat "build/$1/ctest.log"
  [ "$status" -eq 0 ] || exit "$status"
  passed=$((passed + $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "build/$1/ctest.log" | tail -n 1)))
}

# Refused before anything is built: an include that runs up a layer, or a
# GUI header in the engine (ctest runs the same check under the label "layers").
bash scripts/check-includes.sh

stage "release build" bash scripts/build.sh release
start_ctest release
stage "sanitize build" bash scripts/build.sh sanitize
finish_ctest release

start_ctest sanitize ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
stage "fuzz build" bash scripts/build.sh fuzz
finish_ctest sanitize
# Every fuzz target for FUZZ_SECONDS, as many at a time as there are cores
# (each is one process), with its dictionary and its own flags when it has
# them (fuzz/CMakeLists.txt). A target that finds something (a crash, a
# sanitizer report, an input running past 30 s, 2 GB of memory) fails the
# script once all have run, with the end of its log; the input is kept in
# build/fuzz/.
seconds="${FUZZ_SECONDS:-20}"
fuzz_one() {
  local target="$1" log="build/fuzz/$(basename "$1").log" dict="$1.dict" args=()
  [ -f "$dict" ] && args+=("-dict=$dict")
  # A target's own flags, separated by spaces or lines.
  if [ -f "$1.options" ]; then
    local options=()
    read -r -d '' -a options < "$1.options" || true
    args+=("${options[@]}")
  fi
  if "$target" "${args[@]}" -max_total_time="$2" -rss_limit_mb=2048 -timeout=30 \
      -artifact_prefix="$root/build/fuzz/" -print_final_stats=1 >"$log" 2>&1; then
    echo "fuzzed $(basename "$target") for ${2}s: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs"
  else
    echo "FUZZ FAILURE in $(basename "$target"):"; tail -n 40 "$log"; return 1
  fi
}
export -f fuzz_one
export root
targets=()
for target in build/fuzz/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
done
stage "fuzzing (${#targets[@]} targets, ${seconds} s each)" \
  xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$seconds" < <(printf '%s\n' "${targets[@]}")
echo "tests: $passed passed, 0 failed"
