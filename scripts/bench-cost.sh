#!/usr/bin/env bash
# Counts the library's own cost next to the raw client in instructions and heap allocations per
# call (bench/bench_cost.cpp): builds the Release tree, starts a private MariaDB server of its
# own, runs the calls under callgrind, which counts only inside each measured loop, stops the
# server and prints the table. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-prereqs.sh
command -v valgrind > /dev/null || { echo "valgrind is missing: run scripts/install-prereqs.sh" >&2; exit 1; }
build=${PIRASQL_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIRASQL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target bench_cost
server_dir="$build/costserver"
out="$build/cost"
trap 'bash scripts/server-stop.sh "$server_dir" > /dev/null 2>&1' EXIT
bash scripts/server-start.sh "$server_dir"
set -a
# shellcheck disable=SC1091
. "$server_dir/connection.env"
set +a
rm -rf "$out"
mkdir -p "$out"
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind.out" \
  "$build/bench/bench_cost" measure "$(cd "$out" && pwd)" 2> "$out/valgrind.log" ||
  { tail -n 30 "$out/valgrind.log" >&2; echo "the measuring run failed (log: $out/valgrind.log)" >&2; }
"$build/bench/bench_cost" report "$out"
