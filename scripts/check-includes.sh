#!/usr/bin/env bash
# Fails when a file includes from a layer above its own, or from a higher
# folder of its own layer (an engine layer or the platform); when a file of
# the engine or the platform sits in a folder that its layer's order does not
# name; or when anything of the engine includes a GUI header. The layers, lowest first:
#   platform < engine/foundation < engine/storage < engine/query
#            < engine/components < engine/sql < programs/common < programs (manager, viewer)
#            < programs/sample-help (the tool that makes the sample database
#              with the manager's routines)
# Inside the platform and each engine layer the folders have an order of
# their own, lowest first (folders joined by "," stand on one level and may
# include each other):
#   platform:   rtl < os < data  (the runtime library's exceptions, texts and
#               dates; the system's files and clock, which raise them; the
#               dataset interfaces)
#   foundation: base < compression < crypto < stream < value
#   storage:    file < page < sysfile < lock < meta < btree < table < disk
#               < cursor < memory,temporary
#     table:    record,index,blob,scan,cursor,data (one level: the abstract
#               table's parts use each other)
#   query:      lexer < operator < expr
#   components: defs < dialogs < session < dataset
#   sql:        operator < rows < command < subquery < statements < processor < query
# A file of the engine or the platform outside these folders (a new folder, a folder inside
# one that has none listed, a file beside the folders) is refused until its
# folder is given a place in the order here.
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
# One pass: first every file (to find engine files outside the named
# folders), then every include line ("file:line:text").
# shellcheck disable=SC2086
{ printf '\tfile\t%s\n' $files; grep -n -H '#[[:space:]]*include' $files || true; } | awk '
  BEGIN {
    # Each engine layer'"'"'s folders and the platform'"'"'s, lowest first; ","
    # joins folders of one level.
    order["platform"] = "rtl os data"
    order["foundation"] = "base compression crypto stream value"
    order["storage"] = "file page sysfile lock meta btree table disk cursor memory,temporary"
    order["query"] = "lexer operator expr"
    order["components"] = "defs dialogs session dataset"
    order["sql"] = "operator rows command subquery statements processor query"
    # Folders whose files sit in folders of their own, all on one level.
    inner["storage/table"] = "record,index,blob,scan,cursor,data"
    for (layer in order) {
      levels = split(order[layer], level, " ")
      for (i = 1; i <= levels; i++) {
        n = split(level[i], names, ",")
        for (j = 1; j <= n; j++) level_of[layer "/" names[j]] = i
      }
    }
    for (folder in inner) {
      n = split(inner[folder], names, ",")
      for (j = 1; j <= n; j++) inside[folder "/" names[j]] = 1
    }
  }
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
  # The engine layer of a path ("storage"), "platform" for the platform; ""
  # elsewhere.
  function layerOf(path,    parts) {
    if (path ~ /^platform\//) return "platform"
    if (split(path, parts, "/") < 3 || parts[1] != "engine") return ""
    return parts[2]
  }
  # The folder of the layer order that holds a file ("storage/table"), or ""
  # when the file sits where the order names no folder.
  function orderedFolder(path,    parts, n, folder) {
    n = split(path, parts, "/")
    if (parts[1] == "platform") return n == 3 && ("platform/" parts[2]) in level_of ? "platform/" parts[2] : ""
    if (parts[1] != "engine" || n < 4) return ""
    folder = parts[2] "/" parts[3]
    if (!(folder in level_of)) return ""
    if (folder in inner) return n == 5 && (folder "/" parts[4]) in inside ? folder : ""
    return n == 4 ? folder : ""
  }
  # The layer folder that holds a file of the engine ("storage/table") or
  # of the platform ("platform/os"); "" for a file elsewhere or beside its
  # layer'"'"'s folders.
  function topFolder(path,    parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "platform") return n >= 3 ? "platform/" parts[2] : ""
    if (n < 4 || parts[1] != "engine") return ""
    return parts[2] "/" parts[3]
  }
  # The level of that folder in its layer'"'"'s order; a folder the order does
  # not name stands above the named ones.
  function levelOf(folder) {
    return folder in level_of ? level_of[folder] : 1000
  }
  # The folder a file outside the order sits in, as a reader would name it.
  function strayFolder(path) {
    sub(/\/[^\/]*$/, "", path)
    return path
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
  function report(message) {
    print message
    failed = 1
  }
  /^\tfile\t/ {
    file = substr($0, 7)
    if (file !~ /^(engine|platform)\// || orderedFolder(file) != "") next
    layer = layerOf(file)
    folder = !(layer in order) ? "engine/" layer : strayFolder(file)
    if (folder in strays) next
    strays[folder] = 1
    if (layer == "")
      report(file ": not inside an engine layer")
    else if (!(layer in order))
      report(file ": " folder " is not an engine layer")
    else
      report(file ": " folder " is not in the " layer " folder order")
    next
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
      shown = path == included ? included : included " (" path ")"
      mine = topFolder(file)
      other = path == "" ? "" : topFolder(path)
      if (theirs > own && own >= 0) {
        report(file ":" number ": includes " shown " from a higher layer")
      } else if (theirs == own && mine != "" && other != "" && levelOf(other) > levelOf(mine)) {
        report(file ":" number ": includes " shown " from a higher " layerOf(file) " folder")
      }
      if (file ~ /^engine\// && gui(included)) report(file ":" number ": the engine includes the GUI header " included)
    }
  }
  END { exit failed }
' || { echo "include check failed" >&2; exit 1; }
echo "include check passed"
