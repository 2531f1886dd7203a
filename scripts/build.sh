#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [release|sanitize|fuzz]   -> build/<flavour>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-release}"
dir="$root/build/$flavour"
case "$flavour" in
  release)  args=() ;;
  sanitize) args=(-DORRIVANE_SANITIZE=ON -DORRIVANE_BENCH=OFF) ;;
  fuzz)     args=(-DORRIVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
