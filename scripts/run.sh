#!/usr/bin/env bash
# Installs what is needed, builds, and starts a program:
#   scripts/run.sh            the viewer (Orrivane) on the sample help
#   scripts/run.sh manager    the manager (Orrivane_Manager)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh release
case "${1:-viewer}" in
  manager) program=Orrivane_Manager ;;
  viewer)  program=Orrivane ;;
  *) echo "usage: scripts/run.sh [manager|viewer]" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: built build/release/bin/$program; start it from a desktop session." >&2
  exit 1
fi
# The embedded browser's sandbox cannot start as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
exec "build/release/bin/$program"
