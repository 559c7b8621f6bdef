#!/usr/bin/env bash
# Builds a Release tree and runs every benchmark under bench/ (median of 5 repetitions) next to
# a private MariaDB server that this script starts and stops (the frame benchmarks read from it).
# Extra arguments go to each benchmark program, for example --benchmark_filter=Frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-prereqs.sh
build=${PIRASQL_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIRASQL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"
server_dir="$build/benchserver"
trap 'bash scripts/server-stop.sh "$server_dir" > /dev/null 2>&1' EXIT
bash scripts/server-start.sh "$server_dir"
set -a
# shellcheck disable=SC1091
. "$server_dir/connection.env"
set +a
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  # The cluster and load benchmarks need their servers: scripts/bench-cluster.sh runs them; the
  # instruction count runs under callgrind: scripts/bench-cost.sh.
  case "$(basename "$b")" in bench_cluster | bench_load | bench_cost) continue ;; esac
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
