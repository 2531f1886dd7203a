#!/usr/bin/env bash
# Fails when a file includes from a layer above its own, or when anything of
# the engine includes a GUI header. The layers, lowest first:
#   platform < engine/foundation < engine/storage < engine/query
#            < engine/components < engine/sql < programs/common < programs (manager, viewer)
#            < programs/sample-help (the tool that makes the sample database
#              with the manager's routines)
# Inside a layer the folders have an order of their own, lowest first:
#   foundation: base < compression < crypto < stream < value
#   storage:    file < page < sysfile < lock < meta < btree < table < database
#               < cursor < memory, temporary
#   query:      lexer < operator < expr
# Includes are written from the repository root ("engine/storage/page/X.h"),
# so the first folders of an included path name its layer. An include written
# any other way is resolved first: a quoted path relative to the including
# file's folder ("../../query/expr/X.h"), or an angle-bracket path from the
# root (<engine/query/expr/X.h>), is checked as the root path it names.
# GUI headers are refused in the engine in every form: <QString>,
# <QtCore/QString>, <qt5/QtCore/qstring.h>, <qstring.h>, GTK and X11.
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
  # The layer whose folders have an order of their own; "" for the others.
  function orderedLayer(path) {
    if (path ~ /^engine\/(foundation|storage|query)\/[^\/]+\//) {
      sub(/^engine\//, "", path); sub(/\/.*/, "", path)
      return path
    }
    return ""
  }
  # The level of a folder within its ordered layer; -1 outside those.
  function folderRank(path,    layer, folder) {
    layer = orderedLayer(path)
    if (layer == "") return -1
    folder = path; sub(/^engine\/[^\/]+\//, "", folder); sub(/\/.*/, "", folder)
    if (layer == "foundation") {
      if (folder == "base") return 0
      if (folder == "compression") return 1
      if (folder == "crypto") return 2
      if (folder == "stream") return 3
      if (folder == "value") return 4
    } else if (layer == "storage") {
      if (folder == "file") return 0
      if (folder == "page") return 1
      if (folder == "sysfile") return 2
      if (folder == "lock") return 3
      if (folder == "meta") return 4
      if (folder == "btree") return 5
      if (folder == "table") return 6
      if (folder == "database") return 7
      if (folder == "cursor") return 8
      if (folder ~ /^(memory|temporary)$/) return 9
    } else if (layer == "query") {
      if (folder == "lexer") return 0
      if (folder == "operator") return 1
      if (folder == "expr") return 2
    }
    # A folder the order does not name yet stands above the named ones.
    return 10
  }
  # Folds "." and ".." out of a path; "" when it climbs above the root.
  function normal(path,    parts, n, i, out, depth, kept) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") {
        if (depth == 0) return ""
        depth--
        continue
      }
      kept[++depth] = parts[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
    return out
  }
  # The root path an include names: root paths as written, a quoted path
  # otherwise from the including file'"'"'s folder; "" for a system header.
  function resolve(file, included, quoted,    dir) {
    if (included ~ /^(\.\/)*(platform|engine|programs|manager|viewer)\//) return normal(included)
    if (!quoted) return ""
    dir = file; sub(/\/[^\/]*$/, "", dir)
    return normal(dir "/" included)
  }
  function gui(included,    first, last) {
    first = included; sub(/\/.*/, "", first)
    last = included; sub(/.*\//, "", last)
    if (first ~ /^(Qt[A-Za-z0-9]*|qt[0-9]*|gtk(-[0-9.]+)?|gdk|X11)$/ && first != included) return 1
    if (included ~ /^Q[A-Za-z0-9_]*(\.h)?$/) return 1
    # Qt'"'"'s lower-case headers (qstring.h); quadmath.h is the compiler'"'"'s.
    if (included ~ /^q[a-z0-9_]*\.h$/ && included != "quadmath.h") return 1
    return 0
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    number = rest; sub(/:.*/, "", number)
    text = substr(rest, length(number) + 2)
    if (text !~ /^[ \t]*#[ \t]*include/) next
    own = rank(file)
    if (match(text, /"[^"]+"|<[^>]+>/)) {
      included = substr(text, RSTART + 1, RLENGTH - 2)
      quoted = substr(text, RSTART, 1) == "\""
      path = resolve(file, included, quoted)
      theirs = path == "" ? -1 : rank(path)
      if (theirs > own && own >= 0) {
        shown = path == included ? included : included " (" path ")"
        print file ":" number ": includes " shown " from a higher layer"
        failed = 1
      } else if (theirs == own && orderedLayer(file) != "" && orderedLayer(path) == orderedLayer(file) &&
                 folderRank(path) > folderRank(file)) {
        shown = path == included ? included : included " (" path ")"
        print file ":" number ": includes " shown " from a higher " orderedLayer(file) " folder"
        failed = 1
      }
      if (file ~ /^engine\// && gui(included)) {
        print file ":" number ": the engine includes the GUI header " included
        failed = 1
      }
    }
  }
  END { exit failed }
' || { echo "include check failed" >&2; exit 1; }
echo "include check passed"
