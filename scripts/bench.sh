#!/usr/bin/env bash
# Builds a Release tree and runs every benchmark under bench/ (median of 5 repetitions).
# Extra arguments go to each benchmark program, for example --benchmark_filter=Rejected.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-prereqs.sh
build=${PIRASQL_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIRASQL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  # The cluster benchmark needs its servers: scripts/bench-cluster.sh runs it.
  [ "$(basename "$b")" = bench_cluster ] && continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
