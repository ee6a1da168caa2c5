#!/usr/bin/env bash
# Builds every benchmark in Release, runs them one after another, and prints
# one table: each figure, its floor measured in the same run, and the ratio.
# BUILD_DIR overrides the build folder (default: build-bench); the raw
# results stay in $BUILD_DIR/bench-results/<binary>.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
benches=(bridge_bench haptics_bench gamepad_bench startup_bench reload_bench panel_bench)

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVANA_BENCH=ON -DBRIVANA_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${benches[@]}" >&2

results="$BUILD_DIR/bench-results"
mkdir -p "$results"
for b in "${benches[@]}"; do
  exe=$(find "$BUILD_DIR/bench" -type f -name "$b" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "bench.sh: $b was not built" >&2
    continue
  fi
  echo "== $b" >&2
  # Progress and the benchmarks' own tables go to stderr; the JSON to a file.
  "$exe" --benchmark_out="$results/$b.json" --benchmark_out_format=json >&2 2>/dev/null || echo "bench.sh: $b failed" >&2
done
echo
cmake -DRESULTS="$results" -DPAIRS=scripts/bench-pairs.txt -P scripts/bench-table.cmake 2>&1
