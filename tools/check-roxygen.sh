#!/usr/bin/env bash
# The R package's NAMESPACE and man/ are written by roxygen2 from the
# comments in R/: regenerated on a scratch copy, they must be what the
# repository holds, so that an import or an argument documented by hand only
# is not lost at the next regeneration.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What roxygen2 reads and writes; no git needed (the test command also runs
# in a copy of the sources).
cp -R DESCRIPTION NAMESPACE R man "$scratch"/
(cd "$scratch" && Rscript -e \
  'roxygen2::roxygenise(roclets = c("namespace", "rd"), load_code = roxygen2::load_source)' \
  >roxygen.log 2>&1) || { cat "$scratch/roxygen.log"; exit 1; }
if ! diff -r -u NAMESPACE "$scratch/NAMESPACE" || ! diff -r -u man "$scratch/man"; then
  echo "check-roxygen: NAMESPACE or man/ differ from what roxygen2 writes from R/ (above);" \
       "edit the roxygen comments in R/ and regenerate" >&2
  exit 1
fi
echo "check-roxygen: NAMESPACE and man/ are roxygen2's"
