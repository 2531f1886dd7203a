#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [release|sanitize]   -> build/<flavour>
# release: gcc, optimised, with debug information (profiling, benchmarks).
# sanitize: clang with AddressSanitizer and UndefinedBehaviorSanitizer, the
# tests, the programs and the libFuzzer targets from one compile (no benches).
# Clang 16 is the first to capture structured bindings in lambdas, which the
# tests do.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-release}"
dir="$root/build/$flavour"
case "$flavour" in
  release)  args=() ;;
  sanitize) args=(-DORRIVANE_SANITIZE=ON -DORRIVANE_FUZZ=ON -DORRIVANE_BENCH=OFF
                  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
