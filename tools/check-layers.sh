#!/usr/bin/env bash
# Fails on an include that runs upwards between the layers of src/README.md:
# a file under src/<folder>/ or cli/ may include only from its own layer or
# below, and optim/ and models/ never include each other.
#
# Given a build folder, it also fails on a link that runs upwards, which no
# include shows (a routine declared low and defined high): a symbol that the
# objects of src/<folder>/ (or cli/) use and that only objects of a higher
# layer, or of the forbidden neighbour, define.
set -euo pipefail
build=""
[ $# -ge 1 ] && build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."

declare -A layer=([loomkin]=0 [io]=0 [host]=0 [linalg]=0 [input]=1 [transform]=1 [optim]=2 [models]=2
                  [fit]=3 [report]=3 [driver]=4 [pooling]=4 [cli]=5)
status=0
while IFS= read -r file; do
  from=${file#src/}; from=${from%%/*}
  [ "${file%%/*}" = cli ] && from=cli
  if [ -z "${layer[$from]+set}" ]; then
    echo "check-layers: $file: folder '$from' has no layer in src/README.md" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    to=${included%%/*}
    [ -z "${layer[$to]+set}" ] && continue  # a header of the same folder's tests or a system header
    if [ "${layer[$to]}" -gt "${layer[$from]}" ] ||
       { [ "$from" = optim ] && [ "$to" = models ]; } || { [ "$from" = models ] && [ "$to" = optim ]; }; then
      echo "check-layers: $file includes $included ($from may not include $to)" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
done < <(find src cli -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sort; find cli -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp' | sort)
[ "$status" -eq 0 ] && echo "check-layers: no include runs upwards"
[ -z "$build" ] && exit "$status"

# Lines "folder D|U symbol" for every external symbol an object of a layer
# defines or uses; the tests' and benchmarks' objects are not a layer's.
symbols() {
  find "$build" -name '*.o' -not -path '*/tests/*' -not -path '*/bench/*' | sort |
    while IFS= read -r object; do
      case "$object" in
        */src/*/*) folder=${object##*/src/}; folder=${folder%%/*} ;;
        */cli/*) folder=cli ;;
        *) continue ;;
      esac
      [ -z "${layer[$folder]+set}" ] && continue
      nm -P "$object" | awk -v f="$folder" '
        $2 == "U" || $2 == "w" || $2 == "v" { print f, "U", $1; next }
        $2 ~ /^[A-TV-Z]$/ || $2 == "u" { print f, "D", $1 }'
    done
}
layers=""
for folder in "${!layer[@]}"; do layers+="$folder=${layer[$folder]} "; done
objects=$(find "$build" -name '*.o' -path '*/src/*' -not -path '*/tests/*' | wc -l)
if [ "$objects" -eq 0 ]; then
  echo "check-layers: no objects of src/ under $build" >&2
  exit 1
fi
links=$(symbols | sort -u | awk -v layers="$layers" '
  BEGIN { n = split(layers, pairs, " "); for (i = 1; i <= n; ++i) { split(pairs[i], p, "="); rank[p[1]] = p[2] } }
  function allowed(from, to) {
    if (rank[to] > rank[from]) return 0
    if ((from == "optim" && to == "models") || (from == "models" && to == "optim")) return 0
    return 1
  }
  $2 == "D" { defined[$3] = defined[$3] " " $1; next }
  { used[NR] = $1 " " $3 }
  END {
    for (k in used) {
      split(used[k], u, " ")
      if (!(u[2] in defined)) continue  # from a library outside src/
      m = split(defined[u[2]], by, " "); ok = 0; above = ""
      for (i = 1; i <= m; ++i) { if (allowed(u[1], by[i])) ok = 1; else above = by[i] }
      if (!ok) print u[1] " uses " u[2] ", defined only in " above "/"
    }
  }' | sort)
if [ -n "$links" ]; then
  while IFS= read -r line; do echo "check-layers: $line" >&2; done < <(c++filt <<<"$links")
  status=1
else
  echo "check-layers: no link runs upwards"
fi
exit "$status"
