#!/usr/bin/env bash
# Fails on an include that runs upwards between the layers of src/README.md:
# a file under src/<folder>/ or cli/ may include only from its own layer or
# below, and optim/ and models/ never include each other.
set -euo pipefail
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
exit "$status"
