#!/usr/bin/env bash
# Installs the built tree into a temporary prefix; the tools an operator needs are in its bin/,
# and a caller project finds the library with find_package(pirasql) and links the imported
# target pirasql::pirasql, also after the prefix has moved.
# Arguments: build directory, caller source, caller project. PIRASQL_CALLER_CFLAGS adds compiler
# and linker flags (the sanitizer flags of a sanitized build).
set -euo pipefail
build=${1:?usage: test_cmake_package.sh BUILD_DIR CALLER_C CALLER_PROJECT}
caller=${2:?usage: test_cmake_package.sh BUILD_DIR CALLER_C CALLER_PROJECT}
project=${3:?usage: test_cmake_package.sh BUILD_DIR CALLER_C CALLER_PROJECT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

# The tools, each answering --help from the installed tree.
for tool in pirasql-locks pirasql-load pirasql-dump pirasql-trace; do
  [ -x "$work/prefix/bin/$tool" ] || fail "no bin/$tool installed"
  "$work/prefix/bin/$tool" --help > "$work/help.txt" 2>&1 || [ $? = 1 ] || fail "bin/$tool --help"
  grep -q "$tool" "$work/help.txt" || fail "bin/$tool --help does not name the tool"
done
echo "installed: pirasql-locks pirasql-load pirasql-dump pirasql-trace"

config=$(find "$work/prefix" -name pirasqlConfig.cmake)
[ -n "$config" ] || fail "no pirasqlConfig.cmake installed"
[ -f "$(dirname "$config")/pirasqlConfigVersion.cmake" ] || fail "no pirasqlConfigVersion.cmake installed"

build_and_run() {
  local prefix=$1 out=$2
  cmake -S "$project" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" -DCALLER_SOURCE="$caller" \
    -DCMAKE_C_FLAGS="${PIRASQL_CALLER_CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${PIRASQL_CALLER_CFLAGS:-}" \
    > "$out.log" 2>&1 || { cat "$out.log"; fail "configuring the caller with find_package(pirasql)"; }
  cmake --build "$out" >> "$out.log" 2>&1 || { cat "$out.log"; fail "building the caller against pirasql::pirasql"; }
  # The build links the library where the package says it is.
  "$out/caller" || fail "running the caller"
}
build_and_run "$work/prefix" "$work/caller-build"
# The package finds its prefix from its own place.
mv "$work/prefix" "$work/moved"
build_and_run "$work/moved" "$work/caller-moved"
