#!/usr/bin/env bash
# The sample help check on copies of the sample help folder, each broken in
# one way: it refuses each with the line that names the fault.
#   tests/programs/sample-help/check-sample-help-test.sh <check script> <sample help folder>
set -euo pipefail
check="$1"
sample="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
# shellcheck source=tests/support/check-script-cases.sh
source "$(dirname "$0")/../../support/check-script-cases.sh"

# Copies the folder, runs Change in the copy and checks the copy.
expect() {
  local name="$1" status="$2" output="$3" change="$4"
  local tree="$work/$name"
  cp -r "$sample" "$tree"
  (cd "$tree" && eval "$change")
  check_case "$name" "$status" "$output" "$tree"
}

expect unchanged 0 "sample help check passed" ":"
expect broken-link 1 "files/searching.htm: the link rebuild_vocabulary.htm leads nowhere
sample help check failed" \
  "sed -i 's/href=\"rebuilding_vocabulary.htm\"/href=\"rebuild_vocabulary.htm\"/' files/searching.htm"
expect missing-page 1 "HelpItems.tsv: the item 5 shows the missing page files\\editing_items.htm
files/content.htm: the link editing_items.htm leads nowhere
files/new_help_database.htm: the link editing_items.htm leads nowhere
sample help check failed" \
  "rm files/editing_items.htm"
expect index-twice 1 "HelpItems.tsv: the index 3 is used twice
sample help check failed" \
  "sed -i 's/^4\t/3\t/' HelpItems.tsv"
expect no-title-no-number 1 "HelpItems.tsv: the index \"x\" is not a number
HelpItems.tsv: the item x has no title
sample help check failed" \
  "sed -i 's/^6\t\(.*\.htm\)\t.*/x\t\1\t/' HelpItems.tsv"
expect no-contents-item 1 "HelpItems.tsv: no item shows files/content.htm
files/content.htm: no item shows it
sample help check failed" \
  "sed -i '/content\.htm/d' HelpItems.tsv"

[ "$fails" -eq 0 ]
