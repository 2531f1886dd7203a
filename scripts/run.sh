#!/usr/bin/env bash
# Installs what is needed, builds, and starts the manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh release
echo "The engine libraries are built in build/release; the programs Orrivane and Orrivane_Manager are not part of the tree yet."
