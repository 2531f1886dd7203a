#!/usr/bin/env bash
# Runs every benchmark that sets the engine beside SQLite, each program three
# times in one go, and prints one table: the work, our time, SQLite's time and
# the median of the three runs' ratios (ours / SQLite). On a shared machine only
# the ratios mean something. The benchmarks are built by the release flavour;
# they are never part of the test command.
#
#   scripts/bench.sh                    every comparison at its usual size
#   BENCH_RUNS=5 scripts/bench.sh       more runs per program
#   BENCH_ONLY="cursor help" scripts/bench.sh   only some programs
#                                       (disk storage cursor sql help queries fixed)
#   BENCH_ROWS=1000000 BENCH_SQL_N=100000 BENCH_HELP_ITEMS="10000 100000"
#   BENCH_SHAPE_ROWS="100000 1000000"
#                                       the sizes (these are the defaults,
#                                       except that the help benchmark runs 10000)
#   BENCH_QUERY_SIZES=100000,1000000    the table sizes of the query shapes
#   BENCH_QUERY_ARGS="--sqlite-tuned"   more arguments of bench_sql_shapes
#                                       (with SQLite's mapping and cache set)
#   BENCH_FIXED_ARGS="--sqlite-tuned"   more arguments of bench_sql_fixed_cost
#                                       (a statement's own cost)
#   BENCH_SMALL_COMMITS=2000            small transactions of the disk comparison
#                                       (1-3 rows each; a tenth of them flushed)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BENCH_BIN:-$root/build/release/bench}"
runs="${BENCH_RUNS:-3}"
only="${BENCH_ONLY:-disk storage cursor sql help queries fixed}"
rows="${BENCH_ROWS:-1000000}"
sqlN="${BENCH_SQL_N:-100000}"
helpItems="${BENCH_HELP_ITEMS:-10000}"
# The stored-table shapes through the components (appends, BLOB appends,
# two-field index ranges on the first field, on both, at the index's ends and
# empty ones, STRING, FLOAT and case-insensitive WIDESTRING index ranges),
# each beside SQLite's defaults and SQLite mapped.
shapeSizes="${BENCH_SHAPE_ROWS:-100000 1000000}"
# The query shapes (sorts, groupings, joins, sub-selects, index use).
querySizes="${BENCH_QUERY_SIZES:-100000,1000000}"
queryArgs="${BENCH_QUERY_ARGS:-}"
fixedArgs="${BENCH_FIXED_ARGS:-}"
# Small transactions (1-3 rows, each committed) of the disk comparison; a
# tenth of that many are committed with flush.
smallCommits="${BENCH_SMALL_COMMITS:-2000}"

for program in bench_disk_table_vs_sqlite bench_storage_shapes_vs_sqlite bench_cursor_vs_sqlite bench_sql_vs_sqlite bench_help_search bench_sql_shapes \
               bench_sql_fixed_cost; do
  [[ -x "$bin/$program" ]] || { echo "missing $bin/$program: build the release flavour first" >&2; exit 2; }
done

# Each run's lines "work<TAB>ours seconds<TAB>SQLite seconds" go to one file.
records="$(mktemp)"
trap 'rm -f "$records"' EXIT

# Lines "<work>  ours X s   sqlite Y s   ours/sqlite R" (the programs that time
# their own work).
comparisons() {
  awk '/ ours .* s +sqlite .* s +ours\/sqlite / {
         at = index($0, " ours "); work = substr($0, 1, at - 1); sub(/ +$/, "", work)
         split(substr($0, at), f, " +"); printf "%s\t%s\t%s\n", work, f[3], f[6] }'
}

# Google Benchmark's console lines "BM_<work>_Ours|_SQLite  <time> <unit> ...".
benchmark_pairs() {
  awk 'function seconds(v, u) { return v * (u == "ns" ? 1e-9 : u == "us" ? 1e-6 : u == "ms" ? 1e-3 : 1) }
       $1 ~ /^BM_.*_(Ours|SQLite)$/ && $2 ~ /^[0-9.]+$/ {
         name = $1; side = (name ~ /_Ours$/) ? "ours" : "sqlite"; sub(/_(Ours|SQLite)$/, "", name); sub(/^BM_/, "", name)
         if (!(name in seen)) order[++count] = name
         t[name, side] = seconds($2, $3); seen[name] = 1 }
       END { for (i = 1; i <= count; ++i) { n = order[i]
               if ((n, "ours") in t && (n, "sqlite") in t) printf "%s\t%.9f\t%.9f\n", n, t[n, "ours"], t[n, "sqlite"] } }'
}

# The help benchmark: each side prints its rebuild time and its time per
# keystroke for each typed text; ours comes first, then SQLite with its
# defaults, then SQLite mapped.
help_pairs() {
  awk -v items="$1" '
       /items: created in .* vocabulary rebuilt in/ {
         side = ($1 == "Orrivane,") ? "ours" : ($0 ~ /^SQLite [^,]* mapped,/) ? "mapped" : "sqlite"
         match($0, /rebuilt in [0-9.]+/); rebuild[side] = substr($0, RSTART + 11, RLENGTH - 11) }
       /^  typing "/ {
         match($0, /"[^"]*"/); text = substr($0, RSTART, RLENGTH)
         match($0, /: [0-9.]+ ms per keystroke/); ms = substr($0, RSTART + 2, RLENGTH - 2) + 0
         key[side, text] = ms / 1000; texts[text] = 1 }
       END {
         split("sqlite mapped", peers, " ")
         for (p = 1; p <= 2; ++p) { peer = peers[p]; shown = (peer == "sqlite") ? "sqlite default" : "sqlite mapped"
           if (("ours" in rebuild) && (peer in rebuild))
             printf "vocabulary rebuild, %s items (%s)\t%s\t%s\n", items, shown, rebuild["ours"], rebuild[peer]
           for (x in texts) if (("ours", x) in key && (peer, x) in key)
             printf "keystroke %s, %s items (%s)\t%.9f\t%.9f\n", x, items, shown, key["ours", x], key[peer, x] } }'
}

wants() { [[ " $only " == *" $1 "* ]]; }

for ((run = 1; run <= runs; ++run)); do
  echo "run $run of $runs ..." >&2
  if wants disk; then "$bin/bench_disk_table_vs_sqlite" "$rows" "$smallCommits" | comparisons >>"$records"; fi
  if wants storage; then
    # The BLOB appends have sizes of their own: they run with the first size only.
    shapes="append blob indexed typed plain ranges typedranges"
    for shapeRows in $shapeSizes; do
      "$bin/bench_storage_shapes_vs_sqlite" "$shapeRows" "$shapes" | comparisons >>"$records"
      shapes="append indexed typed plain ranges typedranges"
    done
  fi
  if wants cursor; then
    # Once beside SQLite with its defaults, once beside SQLite mapped.
    for setting in default mapped; do
      ORRIVANE_BENCH_ROWS="$rows" ORRIVANE_BENCH_SQLITE="$setting" "$bin/bench_cursor_vs_sqlite" 2>/dev/null |
        sed 's/\x1b\[[0-9;]*m//g' | benchmark_pairs |
        awk -F'\t' -v s=" (sqlite $setting)" '{ printf "%s%s\t%s\t%s\n", $1, s, $2, $3 }' >>"$records"
    done
  fi
  if wants sql; then "$bin/bench_sql_vs_sqlite" "$sqlN" | comparisons >>"$records"; fi
  if wants queries; then
    # Peak memory takes a process per side and shape: the program's own
    # run shows it; this table holds the times.
    # shellcheck disable=SC2086
    "$bin/bench_sql_shapes" --sizes "$querySizes" --no-memory $queryArgs | comparisons >>"$records"
  fi
  if wants fixed; then
    # shellcheck disable=SC2086
    "$bin/bench_sql_fixed_cost" $fixedArgs | comparisons >>"$records"
  fi
  if wants help; then
    for items in $helpItems; do
      (unset ORRIVANE_HELP_BENCH_DIR; "$bin/bench_help_search" "$items") | help_pairs "$items" >>"$records"
    done
  fi
done

# The table: per work the medians of our time, SQLite's time and the ratio,
# in the order the works first appeared.
awk -F'\t' -v runs="$runs" '
  function median(list,    n, a, i, j, x) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) { x = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function shown(s) { return s >= 1 ? sprintf("%.3f s", s) : s >= 1e-3 ? sprintf("%.3f ms", s * 1e3) : sprintf("%.2f us", s * 1e6) }
  !($1 in ours) { order[++count] = $1 }
  { ours[$1] = ours[$1] " " $2; theirs[$1] = theirs[$1] " " $3; ratio[$1] = ratio[$1] " " ($3 > 0 ? $2 / $3 : 0); all[$1] = all[$1] sprintf(" %.2f", ($3 > 0 ? $2 / $3 : 0)) }
  END {
    printf "%-44s %12s %12s %8s   %s\n", "work (median of " runs " runs)", "ours", "SQLite", "ratio", "ratios of the runs"
    for (i = 1; i <= count; ++i) { w = order[i]
      printf "%-44s %12s %12s %8.2f  %s\n", w, shown(median(ours[w])), shown(median(theirs[w])), median(ratio[w]), all[w] } }' "$records"
