#!/usr/bin/env bash
# Checks a help folder before its database is built from it: every item of
# HelpItems.tsv has a numeric index of its own, a title and an existing page;
# the contents page and the page on using the help (the viewer's two header
# buttons) are items; every page is an item; every link of a page leads to an
# existing file.
#   scripts/check-sample-help.sh [folder]     (default: programs/sample-help)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$root/programs/sample-help}"
failed=0
fail() { echo "$1"; failed=1; }

declare -A indexes listed
while IFS=$'\t' read -r index path title; do
  [[ -z "$index" || "$index" == \#* ]] && continue
  [[ "$index" =~ ^[0-9]+$ ]] || fail "HelpItems.tsv: the index \"$index\" is not a number"
  [[ -z "${indexes[$index]:-}" ]] || fail "HelpItems.tsv: the index $index is used twice"
  indexes[$index]=1
  [[ -n "$title" ]] || fail "HelpItems.tsv: the item $index has no title"
  # Stored paths use backslashes; the files lie below the folder.
  file="${path//\\//}"
  [[ -f "$folder/$file" ]] || fail "HelpItems.tsv: the item $index shows the missing page $path"
  listed[$file]=1
done <"$folder/HelpItems.tsv"
for page in files/content.htm files/how_to_use_this_help.htm; do
  [[ -n "${listed[$page]:-}" ]] || fail "HelpItems.tsv: no item shows $page"
done
for page in "$folder"/files/*.htm; do
  name="files/$(basename "$page")"
  [[ -n "${listed[$name]:-}" ]] || fail "$name: no item shows it"
  while read -r link; do
    [[ -z "$link" || -f "$folder/files/$link" ]] || fail "$name: the link $link leads nowhere"
  done < <(grep -o 'href="[^"]*"' "$page" | sed 's/^href="//; s/"$//' | sort -u)
done
[ "$failed" -eq 0 ] || { echo "sample help check failed" >&2; exit 1; }
echo "sample help check passed"
