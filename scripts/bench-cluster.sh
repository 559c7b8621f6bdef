#!/usr/bin/env bash
# Keyed search and append on the private single server and on the private three-node cluster,
# in one run, then many client processes at once on each (bench_load): builds a Release tree,
# starts both, runs bench_cluster and bench_load, stops both (also on failure). Extra arguments
# go to both benchmark programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-prereqs.sh
build=${PIRASQL_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIRASQL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target bench_cluster bench_load
build=$(cd "$build" && pwd)
trap 'bash "$root/scripts/server-stop.sh" "$build/benchserver" > /dev/null 2>&1; bash "$root/scripts/cluster-stop.sh" "$build/benchcluster" > /dev/null 2>&1' EXIT
bash scripts/server-start.sh "$build/benchserver"
bash scripts/cluster-start.sh "$build/benchcluster"
# Trace files of the benchmark go to a directory of its own.
mkdir -p "$build/benchwork/config/pirasql"
cd "$build/benchwork"
# Trace only what is above every routine line, so that the figures are the statements' own.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n"SqlLogLevel"=dword:000003e7\r\n\r\n' \
  > config/pirasql/HKCU.reg
PIRASQL_BENCH_SERVER_DIR="../benchserver" PIRASQL_BENCH_CLUSTER_DIR="../benchcluster" \
  XDG_CONFIG_HOME="$PWD/config" ../bench/bench_cluster --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
# Each run of many clients takes its seconds whole: one run per number of clients.
PIRASQL_BENCH_SERVER_DIR="../benchserver" PIRASQL_BENCH_CLUSTER_DIR="../benchcluster" \
  XDG_CONFIG_HOME="$PWD/config" ../bench/bench_load "$@"
