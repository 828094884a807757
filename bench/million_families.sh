#!/usr/bin/env bash
# The largest run `loomkin simulate` draws: 999,999 families of 1 to 4
# children (about 4.5 million records), 8% of the values missing, the job's
# LOOM-3A analysis estimating all 30 parameters with the default options,
# terse and prolix reports written; its wall time and peak resident memory,
# beside `mawk '{s += $3}'` on the same data file (the cost of reading the
# bytes and one number a line). Medians of RUNS runs each (default 3).
#
# Not part of the test command. Run it from the repository root as
#
#   bash bench/million_families.sh [LOOMKIN] [RUNS]
#
# LOOMKIN is the command-line tool (default build/loomkin).
set -euo pipefail
cli=${1:-build/loomkin}
runs=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$cli" simulate --out "$dir/m" --families 999999 --children 1:4 --missing 0.08 --seed 1989 >/dev/null

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >"$dir/loomkin.times"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "%e %M %U %S" -o "$dir/one" \
    "$cli" 3a "$dir/m.job" "$dir/m.dat" "$dir/m.terse" "$dir/m.prolix" >/dev/null
  cat "$dir/one" >>"$dir/loomkin.times"
done
: >"$dir/mawk.times"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "%e %M %U %S" -o "$dir/one" mawk '{s += $3} END {print s}' "$dir/m.dat" >/dev/null
  cat "$dir/one" >>"$dir/mawk.times"
done

records=$(wc -l <"$dir/m.dat")
loomkin_s=$(cut -d' ' -f1 "$dir/loomkin.times" | median)
loomkin_kb=$(cut -d' ' -f2 "$dir/loomkin.times" | median)
cpu() { awk '{print $3 + $4}' "$1" | median; }  # user + system seconds: steadier on a busy machine
mawk_s=$(cut -d' ' -f1 "$dir/mawk.times" | median)
echo "records: $records | data file: $(du -h "$dir/m.dat" | cut -f1)" \
  "| terse: $(du -h "$dir/m.terse" | cut -f1) | prolix: $(du -h "$dir/m.prolix" | cut -f1)"
echo "loomkin 3a: wall ${loomkin_s} s (runs: $(cut -d' ' -f1 "$dir/loomkin.times" | tr '\n' ' '))" \
  "| CPU $(cpu "$dir/loomkin.times") s | peak RSS $((loomkin_kb / 1024)) MB"
echo "mawk '{s += \$3}': wall ${mawk_s} s (runs: $(cut -d' ' -f1 "$dir/mawk.times" | tr '\n' ' '))" \
  "| CPU $(cpu "$dir/mawk.times") s"
awk -v a="$loomkin_s" -v b="$mawk_s" -v c="$(cpu "$dir/loomkin.times")" -v d="$(cpu "$dir/mawk.times")" \
  'BEGIN {printf "loomkin / mawk: %.2f wall, %.2f CPU\n", a / b, c / d}'
grep -m1 "IDG\|TERMINATION\|CONVERGED" "$dir/m.terse" || true
