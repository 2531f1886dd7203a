#!/usr/bin/env bash
# Fails when a file includes from a layer above its own, or when anything of
# the engine includes a GUI header. The layers, lowest first:
#   platform < engine/foundation < engine/storage < engine/query
#            < engine/components < engine/sql < programs/common < programs (manager, viewer)
#            < programs/sample-help (the tool that makes the sample database
#              with the manager's routines)
# Includes are written from the repository root ("engine/storage/page/X.h"),
# so the first folders of an included path name its layer.
#   scripts/check-includes.sh [root]     (root: the repository, by default)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

cd "$root"
folders=()
for folder in platform engine programs manager viewer; do
  [ -d "$folder" ] && folders+=("$folder")
done
[ ${#folders[@]} -gt 0 ] || { echo "include check passed"; exit 0; }
files="$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sort)"
[ -n "$files" ] || { echo "include check passed"; exit 0; }
# One pass over every include line ("file:line:text").
# shellcheck disable=SC2086
{ grep -n -H '#[[:space:]]*include' $files || true; } | awk '
  function rank(path) {
    if (path ~ /^platform\//) return 0
    if (path ~ /^engine\/foundation\//) return 1
    if (path ~ /^engine\/storage\//) return 2
    if (path ~ /^engine\/query\//) return 3
    if (path ~ /^engine\/components\//) return 4
    if (path ~ /^engine\/sql\//) return 5
    if (path ~ /^programs\/sample-help\//) return 8
    if (path ~ /^programs\//) return 6
    if (path ~ /^(manager|viewer)\//) return 7
    return -1
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    number = rest; sub(/:.*/, "", number)
    text = substr(rest, length(number) + 2)
    if (text !~ /^[ \t]*#[ \t]*include/) next
    own = rank(file)
    if (match(text, /"[^"]+"/)) {
      included = substr(text, RSTART + 1, RLENGTH - 2)
      theirs = rank(included)
      if (theirs > own && own >= 0) {
        print file ":" number ": includes " included " from a higher layer"
        failed = 1
      }
    }
    if (file ~ /^engine\// && match(text, /[<"](Q[A-Za-z]*|Qt[A-Za-z]*\/[^>"]*|gtk\/[^>"]*|X11\/[^>"]*)[>"]/)) {
      print file ":" number ": the engine includes the GUI header " substr(text, RSTART + 1, RLENGTH - 2)
      failed = 1
    }
  }
  END { exit failed }
' || { echo "include check failed" >&2; exit 1; }
echo "include check passed"
