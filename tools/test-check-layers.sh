#!/usr/bin/env bash
# The link check of check-layers.sh on small object trees: a routine that a
# low layer calls and only a higher layer (or the forbidden neighbour)
# defines fails it, named; the same call running downwards passes.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${CXX:-c++}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo 'int model_number(int); int call(int i) { return model_number(i); }' >"$tmp/caller.cpp"
echo 'int model_number(int i) { return i + 1; }' >"$tmp/callee.cpp"

# tree CALLER_FOLDER CALLEE_FOLDER: the objects of a build with the call in
# the one folder and the routine in the other.
tree() {
  local dir="$tmp/$1-$2"
  mkdir -p "$dir/src/$1" "$dir/src/$2"
  "$cxx" -c "$tmp/caller.cpp" -o "$dir/src/$1/caller.cpp.o"
  "$cxx" -c "$tmp/callee.cpp" -o "$dir/src/$2/callee.cpp.o"
  echo "$dir"
}

fail=0
expect() {
  local what=$1 want=$2 dir=$3 text rc=0
  text=$(bash tools/check-layers.sh "$dir" 2>&1) || rc=$?
  if [ "$want" = fails ]; then
    if [ "$rc" -ne 1 ] || ! grep -q "check-layers: $4 uses model_number(int), defined only in $5/" <<<"$text"; then
      echo "test-check-layers: FAILED: $what: $text" >&2
      fail=1
      return
    fi
  elif [ "$rc" -ne 0 ] || ! grep -q "no link runs upwards" <<<"$text"; then
    echo "test-check-layers: FAILED: $what: $text" >&2
    fail=1
    return
  fi
  echo "test-check-layers: ok: $what"
}

expect "the optimizer calling a routine of the fitting stage fails" fails "$(tree optim fit)" optim fit
expect "a model calling the optimizer fails" fails "$(tree models optim)" models optim
expect "the fitting stage calling the optimizer passes" passes "$(tree fit optim)"
expect "a call within a folder passes" passes "$(tree linalg linalg)"
exit "$fail"
