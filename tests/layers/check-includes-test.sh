#!/usr/bin/env bash
# The include check on small fake trees: what it lets pass and what it
# refuses, with the line it names.
#   tests/layers/check-includes-test.sh <path of scripts/check-includes.sh>
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
# shellcheck source=tests/support/check-script-cases.sh
source "$(dirname "$0")/../support/check-script-cases.sh"

# Builds a tree from "path|content" lines, runs the check on it, and compares
# the exit status and the output.
expect() {
  local name="$1" status="$2" output="$3"
  shift 3
  local tree="$work/$name"
  mkdir -p "$tree"
  for entry in "$@"; do
    local path="${entry%%|*}"
    mkdir -p "$tree/$(dirname "$path")"
    printf '%b\n' "${entry#*|}" >"$tree/$path"
  done
  check_case "$name" "$status" "$output" "$tree"
}

expect downward 0 "include check passed" \
  'engine/storage/page/A.h|#include "engine/foundation/base/B.h"\n#include "platform/os/File.h"\n#include <vector>' \
  'engine/query/lexer/L.cpp|#include "engine/storage/page/A.h"' \
  'platform/os/File.h|#include <string>'

expect upward 1 "engine/storage/page/A.h:2: includes engine/query/lexer/L.h from a higher layer
include check failed" \
  'engine/storage/page/A.h|#include "engine/storage/page/B.h"\n#include "engine/query/lexer/L.h"'

expect platform-upward 1 "platform/os/File.h:1: includes engine/foundation/base/B.h from a higher layer
include check failed" \
  'platform/os/File.h|#include "engine/foundation/base/B.h"'

expect engine-gui 1 "engine/components/dataset/Table.h:1: the engine includes the GUI header QWidget
engine/foundation/base/X.cpp:2: the engine includes the GUI header QtCore/QString
include check failed" \
  'engine/components/dataset/Table.h|#include <QWidget>' \
  'engine/foundation/base/X.cpp|#include <cstdint>\n  #  include <QtCore/QString>'

expect program-gui 0 "include check passed" \
  'viewer/MainForm.h|#include <QWidget>\n#include "engine/components/dataset/Table.h"'

expect engine-programs 1 "engine/components/dataset/Table.h:1: includes programs/common/KDXDialogs.h from a higher layer
include check failed" \
  'engine/components/dataset/Table.h|#include "programs/common/KDXDialogs.h"'

expect sql-above-components 1 "engine/components/dataset/Table.h:1: includes engine/sql/operator/Node.h from a higher layer
include check failed" \
  'engine/components/dataset/Table.h|#include "engine/sql/operator/Node.h"' \
  'engine/sql/operator/Node.h|#include "engine/components/dataset/Table.h"' \
  'programs/common/Grid.h|#include "engine/sql/operator/Node.h"'

expect programs-shared 0 "include check passed" \
  'programs/common/Browser.h|#include <QWidget>\n#include "engine/components/dataset/Table.h"' \
  'manager/MainForm.h|#include "programs/common/Browser.h"'

expect shared-program 1 "programs/common/Browser.h:1: includes viewer/MainForm.h from a higher layer
include check failed" \
  'programs/common/Browser.h|#include "viewer/MainForm.h"'

expect relative-upward 1 "engine/storage/disk/T.cpp:2: includes ./../../sql/operator/Node.h (engine/sql/operator/Node.h) from a higher layer
engine/storage/disk/T.h:1: includes ../../query/expr/N.h (engine/query/expr/N.h) from a higher layer
include check failed" \
  'engine/storage/disk/T.h|#include "../../query/expr/N.h"' \
  'engine/storage/disk/T.cpp|#include "T.h"\n#include "./../../sql/operator/Node.h"'

expect relative-downward 0 "include check passed" \
  'engine/query/expr/N.h|#include "../../storage/table/T.h"\n#include "E.h"\n#include "../../../platform/os/Env.h"' \
  'engine/storage/disk/T.h|#include "../../../engine/foundation/base/B.h"'

expect angle-upward 1 "engine/storage/disk/T.h:1: includes engine/query/expr/N.h from a higher layer
platform/os/Env.h:2: includes engine/foundation/base/B.h from a higher layer
include check failed" \
  'engine/storage/disk/T.h|#include <engine/query/expr/N.h>\n#include <map>' \
  'platform/os/Env.h|#include <string>\n#include <engine/foundation/base/B.h>'

expect engine-gui-forms 1 "engine/query/expr/N.cpp:2: the engine includes the GUI header gtk/gtk.h
engine/query/expr/N.cpp:3: the engine includes the GUI header X11/Xlib.h
engine/storage/disk/T.h:1: the engine includes the GUI header qstring.h
engine/storage/disk/T.h:2: the engine includes the GUI header qt5/QtCore/qstring.h
engine/storage/disk/T.h:3: the engine includes the GUI header QString
engine/storage/disk/T.h:4: the engine includes the GUI header QtWidgets
include check failed" \
  'engine/storage/disk/T.h|#include <qstring.h>\n#include <qt5/QtCore/qstring.h>\n#include "QString"\n#include <QtWidgets>\n#include <queue>' \
  'engine/query/expr/N.cpp|#include <quadmath.h>\n#include <gtk/gtk.h>\n#include <X11/Xlib.h>'

expect storage-downward 0 "include check passed" \
  'engine/storage/memory/M.h|#include "engine/storage/table/data/T.h"\n#include "engine/storage/file/F.h"\n#include "../page/P.h"' \
  'engine/storage/disk/D.h|#include "engine/storage/meta/X.h"\n#include "engine/storage/btree/B.h"' \
  'engine/storage/lock/L.h|#include "engine/storage/sysfile/S.h"\n#include "engine/storage/page/P.h"'

expect storage-upward 1 "engine/storage/disk/D.cpp:1: includes engine/storage/temporary/X.h from a higher storage folder
engine/storage/file/F.h:1: includes ../lock/L.h (engine/storage/lock/L.h) from a higher storage folder
engine/storage/page/P.h:1: includes engine/storage/table/data/T.h from a higher storage folder
include check failed" \
  'engine/storage/page/P.h|#include "engine/storage/table/data/T.h"' \
  'engine/storage/file/F.h|#include "../lock/L.h"' \
  'engine/storage/disk/D.cpp|#include <engine/storage/temporary/X.h>'

# The table folders one above the other: btree < table < disk < cursor.
expect storage-tables-downward 0 "include check passed" \
  'engine/storage/cursor/C.cpp|#include "engine/storage/disk/D.h"\n#include "engine/storage/table/data/T.h"\n#include "engine/storage/btree/B.h"' \
  'engine/storage/disk/D.cpp|#include "engine/storage/table/cursor/T.h"\n#include "../btree/B.h"' \
  'engine/storage/disk/R.h|#include "engine/storage/table/record/T.h"\n#include "engine/storage/btree/B.h"' \
  'engine/storage/memory/M.cpp|#include "engine/storage/cursor/C.h"\n#include "engine/storage/disk/D.h"'

# Each direction upward among them, one case each.
while read -r from to; do
  expect "storage-${from//\//-}-above-${to//\//-}" 1 "engine/storage/$from/X.cpp:1: includes engine/storage/$to/Y.h from a higher storage folder
include check failed" \
    "engine/storage/$from/X.cpp|#include \"engine/storage/$to/Y.h\""
done <<'CASES'
btree table/record
btree disk
btree cursor
table/data disk
table/cursor cursor
table/index cursor
disk cursor
disk memory
cursor temporary
CASES

# Foundation and query folders in their order: base < compression < crypto
# < stream < value, and lexer < operator < expr. Below, each upward case of
# every layer: in components and sql every pair of neighbours, and the long
# reaches those folders once had (the statements' base reaching the query
# component, the processor the statements, the session the dataset component).
expect other-layers-downward 0 "include check passed" \
  'engine/foundation/value/V.cpp|#include "engine/foundation/stream/S.h"\n#include "engine/foundation/base/B.h"' \
  'engine/foundation/stream/S.cpp|#include "engine/foundation/crypto/C.h"\n#include "engine/foundation/compression/Z.h"' \
  'engine/query/expr/E.cpp|#include "engine/query/operator/O.h"\n#include "engine/query/lexer/L.h"'

while read -r layer from to; do
  expect "$layer-$from-above-$to" 1 "engine/$layer/$from/X.cpp:1: includes engine/$layer/$to/Y.h from a higher $layer folder
include check failed" \
    "engine/$layer/$from/X.cpp|#include \"engine/$layer/$to/Y.h\""
done <<'CASES'
foundation base stream
foundation stream value
foundation compression crypto
query lexer expr
query operator expr
components defs dialogs
components dialogs session
components session dataset
sql operator rows
sql rows command
sql command subquery
sql subquery statements
sql statements processor
sql processor query
sql command query
sql statements query
sql subquery query
CASES

# The abstract table's parts stand on one level and include each other;
# memory and temporary stand on one level too.
expect storage-table-parts 0 "include check passed" \
  'engine/storage/table/index/I.cpp|#include "engine/storage/table/data/T.h"\n#include "engine/storage/table/cursor/C.h"' \
  'engine/storage/table/data/T.h|#include "engine/storage/table/index/I.h"\n#include "engine/storage/table/scan/S.h"' \
  'engine/storage/table/scan/S.cpp|#include "engine/storage/table/record/R.h"\n#include "engine/storage/table/blob/B.h"' \
  'engine/storage/memory/M.cpp|#include "engine/storage/temporary/T.h"' \
  'engine/storage/temporary/T.cpp|#include "engine/storage/memory/M.h"'

# Components and SQL folders in their order: defs < dialogs < session
# < dataset, and operator < rows < command < subquery < statements
# < processor < query.
expect components-sql-downward 0 "include check passed" \
  'engine/components/dataset/D.cpp|#include "engine/components/session/S.h"\n#include "engine/components/dialogs/W.h"\n#include "engine/components/defs/F.h"' \
  'engine/components/session/S.cpp|#include "engine/components/dialogs/W.h"\n#include "engine/components/defs/F.h"' \
  'engine/sql/query/Q.cpp|#include "engine/sql/processor/P.h"\n#include "engine/sql/statements/S.h"\n#include "engine/sql/command/C.h"' \
  'engine/sql/processor/P.cpp|#include "engine/sql/statements/S.h"\n#include "engine/sql/subquery/U.h"\n#include "engine/sql/command/C.h"' \
  'engine/sql/statements/S.cpp|#include "engine/sql/subquery/U.h"\n#include "engine/sql/rows/R.h"\n#include "engine/sql/operator/O.h"' \
  'engine/sql/subquery/U.cpp|#include "engine/sql/command/C.h"\n#include "engine/sql/rows/R.h"' \
  'engine/sql/command/C.cpp|#include "engine/sql/rows/R.h"\n#include "engine/sql/operator/O.h"' \
  'engine/sql/rows/R.cpp|#include "engine/sql/operator/O.h"'

# A file outside the named folders is refused, once for its folder: a new
# folder, a folder inside one that names none, a file beside the folders,
# a new layer; and a folder the order does not name stands above the named
# ones, so an include into it is refused as well.
expect unnamed-folders 1 "engine/X.h: not inside an engine layer
engine/sql/Loose.h: engine/sql is not in the sql folder order
engine/sql/planner/A.cpp: engine/sql/planner is not in the sql folder order
engine/storage/disk/inner/D.h: engine/storage/disk/inner is not in the storage folder order
engine/storage/table/T.h: engine/storage/table is not in the storage folder order
engine/storage/table/spill/S.h: engine/storage/table/spill is not in the storage folder order
engine/tools/x/Y.h: engine/tools is not an engine layer
engine/sql/query/Q.cpp:1: includes engine/sql/planner/A.h from a higher sql folder
include check failed" \
  'engine/sql/planner/A.cpp|#include "engine/sql/operator/O.h"' \
  'engine/sql/planner/A.h|#include <vector>' \
  'engine/sql/query/Q.cpp|#include "engine/sql/planner/A.h"' \
  'engine/sql/Loose.h|#include <vector>' \
  'engine/storage/table/T.h|#include <vector>' \
  'engine/storage/table/spill/S.h|#include <vector>' \
  'engine/storage/disk/inner/D.h|#include <vector>' \
  'engine/tools/x/Y.h|#include <vector>' \
  'engine/tools/z/W.h|#include <vector>' \
  'engine/X.h|#include <vector>'

# The platform's folders in their order: rtl < os < data. The runtime library
# names no clock or file of the system; the system's calls raise its
# exceptions; the dataset interfaces use both.
expect platform-downward 0 "include check passed" \
  'platform/os/OSError.h|#include "platform/rtl/Exception.h"' \
  'platform/os/Clock.h|#include "../rtl/CalendarSource.h"' \
  'platform/data/Field.h|#include "platform/rtl/Variant.h"\n#include "platform/os/Env.h"'

while read -r from to; do
  expect "platform-$from-above-$to" 1 "platform/$from/X.cpp:1: includes platform/$to/Y.h from a higher platform folder
include check failed" \
    "platform/$from/X.cpp|#include \"platform/$to/Y.h\""
done <<'CASES'
rtl os
rtl data
os data
CASES

# The include the runtime library once had, written the three ways.
expect platform-rtl-reaches-os 1 "platform/rtl/A.h:1: includes platform/os/Clock.h from a higher platform folder
platform/rtl/B.h:1: includes ../os/Clock.h (platform/os/Clock.h) from a higher platform folder
platform/rtl/C.cpp:1: includes platform/os/Clock.h from a higher platform folder
include check failed" \
  'platform/rtl/A.h|#include "platform/os/Clock.h"' \
  'platform/rtl/B.h|#include "../os/Clock.h"' \
  'platform/rtl/C.cpp|#include <platform/os/Clock.h>' \
  'platform/os/Clock.h|#include <cstdint>'

# A platform file outside its three folders is refused, once for its folder.
expect platform-unnamed-folders 1 "platform/Loose.h: platform is not in the platform folder order
platform/os/linux/F.h: platform/os/linux is not in the platform folder order
platform/util/A.h: platform/util is not in the platform folder order
include check failed" \
  'platform/Loose.h|#include <vector>' \
  'platform/os/linux/F.h|#include <vector>' \
  'platform/util/A.h|#include <vector>' \
  'platform/util/B.cpp|#include "platform/util/A.h"' \
  'platform/rtl/R.h|#include <string>'

[ "$fails" -eq 0 ]
