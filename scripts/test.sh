#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the plain build, the
# sanitizer build, and each fuzz target for a short while.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"

passed=0
# Runs one build's tests; a failure stops the script (pipefail).
run_ctest() {
  (cd "build/$1" && ctest --output-on-failure -j "$jobs") | tee "build/$1/ctest.log"
  passed=$((passed + $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "build/$1/ctest.log" | tail -n 1)))
}

# Refused before anything is built: an include that runs up a layer, or a
# GUI header in the engine (ctest runs the same check under the label "layers").
bash scripts/check-includes.sh

bash scripts/build.sh release
run_ctest release

bash scripts/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest sanitize

bash scripts/build.sh fuzz
seconds="${FUZZ_SECONDS:-20}"
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 >"build/fuzz/$(basename "$target").log" 2>&1 \
    || { tail -n 40 "build/fuzz/$(basename "$target").log"; exit 1; }
done
echo "tests: $passed passed, 0 failed"
