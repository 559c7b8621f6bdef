#!/usr/bin/env bash
# Builds the README's Release tree, then a tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in which every test runs. The private MariaDB server is started and stopped by the test run
# itself (CTest fixture).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-prereqs.sh
# The README's build command, exactly as it stands there: what it advertises must build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$(nproc)"
build=${PIRASQL_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPIRASQL_SANITIZE=ON > /dev/null
cmake --build "$build" -j"$(nproc)"
# A short run of every fuzz target (about 20 s each) before the tests.
PIRASQL_FUZZ_DIR="$build/fuzz" bash scripts/fuzz.sh "${PIRASQL_FUZZ_SECONDS:-20}"
trap 'bash scripts/server-stop.sh "$build/testserver" > /dev/null 2>&1
      bash scripts/server-stop.sh "$build/testserver-tls" > /dev/null 2>&1
      bash scripts/cluster-stop.sh "$build/testcluster" > /dev/null 2>&1' EXIT
ctest --test-dir "$build" --output-on-failure -j1 "$@"

# Then the Windows DLL, cross-built, and the same tests under Wine (PIRASQL_SKIP_WINDOWS=1 leaves
# them out).
if [ "${PIRASQL_SKIP_WINDOWS:-0}" != 1 ]; then
  start=$SECONDS
  bash scripts/build-windows.sh
  echo "Windows build and tests: $((SECONDS - start)) s"
fi
