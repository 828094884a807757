#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs
# each for a bounded time: tools/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
# (FUZZ_RUNS=N: N inputs from a fixed seed instead, see below).
# New inputs go to build-fuzz/corpus/<target>, findings to
# build-fuzz/findings/; the status is 1 when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(nproc)
# Scratch files of the targets on a memory file system where there is one.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLOOMKIN_FUZZ=ON -DLOOMKIN_BUILD_TESTS=OFF -DLOOMKIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

# FUZZ_RUNS=N makes a run repeatable: N inputs from seed 1, however fast the
# machine or its clock, so a finding in CI is found again by the same command.
# No clock bounds it: each target may use SECONDS_PER_TARGET x 20 seconds of
# CPU (the kernel's limit, which a slow or loaded machine still stays within),
# and an input that hangs is a finding at that limit.
limit=(-max_total_time="$seconds" -timeout=10)
cpu_seconds=unlimited
if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-seed=1 -runs="$FUZZ_RUNS" -timeout=0)
  cpu_seconds=$((seconds * 20))
fi

mkdir -p build-fuzz/findings
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  log=build-fuzz/findings/$target.log
  # The first corpus directory receives the new inputs; the seeds stay as they are.
  if (ulimit -t "$cpu_seconds" && exec build-fuzz/tests/fuzz/"${target}"_fuzz "${limit[@]}" \
       -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
       -dict=tests/fuzz/loomkin.dict -artifact_prefix=build-fuzz/findings/"$target"- \
       "$corpus" tests/fuzz/"$target") >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: $runs runs, no finding"
  else
    echo "fuzz: $target: FINDING, see $log" >&2
    failed=1
  fi
done
exit $failed
