#!/usr/bin/env bash
# Builds and runs every test: the optimised build with its benchmarks built,
# then the address and undefined-behaviour sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check-layers.sh
bash tools/check-roxygen.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLOOMKIN_BUILD_TESTS=ON -DLOOMKIN_BUILD_BENCHMARKS=ON
cmake --build build -j"$jobs"
# No link runs upwards either (a routine declared low and defined high).
bash tools/check-layers.sh build
bash tools/test-check-layers.sh
ctest --test-dir build --output-on-failure -j"$jobs"
# The outputs the documents show are what build/loomkin prints, and the guide's
# reference lists every option, command, flag, R argument and message.
bash tools/docs.sh --check
bash tools/test-docs-check.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLOOMKIN_SANITIZE=ON -DLOOMKIN_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
# The R package: build, check (with its testthat tests), no errors or warnings.
rcheck=$(mktemp -d)
trap 'rm -rf "$rcheck"' EXIT
# The build runs the vignette; the check runs it again with the examples and tests.
(cd "$rcheck" && MAKEFLAGS="-j$jobs" R CMD build "$OLDPWD" >build.log 2>&1) ||
  { cat "$rcheck/build.log"; exit 1; }
# The R tests also compare a live CLI run with the reports written from R.
(cd "$rcheck" && LOOMKIN_CLI="$OLDPWD/build/loomkin" _R_CHECK_FORCE_SUGGESTS_=false \
  MAKEFLAGS="-j$jobs" R CMD check --no-manual loomkin_*.tar.gz >check.log 2>&1) || true
if ! grep -q '^Status: OK\|^Status: [0-9]* NOTEs\?$' "$rcheck/check.log" ||
   ! grep -q "^\* checking examples \.\.\. OK" "$rcheck/check.log" ||
   ! grep -q "^\* checking re-building of vignette outputs \.\.\. OK" "$rcheck/check.log"; then
  cat "$rcheck/check.log"
  cat "$rcheck"/loomkin.Rcheck/tests/testthat.Rout.fail 2>/dev/null || true
  echo "test-all: R CMD check found errors or warnings" >&2
  exit 1
fi
# The fuzz targets: a repeatable short run each, so that they stay buildable and clean.
FUZZ_RUNS=20000 bash tools/fuzz.sh 30
echo "test-all: every test passed"
