#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a small C caller with
# nothing but `cc caller.c $(pkg-config --cflags --libs pirasql)`, also after moving the prefix.
# Arguments: build directory, caller source. PIRASQL_CALLER_CFLAGS adds compiler flags (the
# sanitizer flags of a sanitized build).
set -euo pipefail
build=${1:?usage: test_install.sh BUILD_DIR CALLER_C}
caller=${2:?usage: test_install.sh BUILD_DIR CALLER_C}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
pc=$(find "$work/prefix" -name pirasql.pc)
[ -n "$pc" ] || fail "no pirasql.pc installed"
libdir=$(dirname "$(dirname "$pc")")
[ -f "$work/prefix/include/pirasql.h" ] || fail "no include/pirasql.h"

# A versioned file, the soname link and the development link.
real=$(find "$libdir" -maxdepth 1 -type f -name 'libpirasql.so.*')
[ -n "$real" ] || fail "no versioned libpirasql.so.* file"
soname=$(readelf -d "$real" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[[ $soname == libpirasql.so.* ]] || fail "soname is '$soname'"
[ -L "$libdir/$soname" ] || fail "no $soname link"
[ -L "$libdir/libpirasql.so" ] || fail "no libpirasql.so link"
echo "installed $(basename "$real"), soname $soname"

build_and_run() {
  local prefix=$1 pcdir
  pcdir=$(dirname "$(find "$prefix" -name pirasql.pc)")
  # shellcheck disable=SC2046,SC2086
  cc ${PIRASQL_CALLER_CFLAGS:-} "$caller" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs pirasql) \
     -o "$work/caller" || fail "building the caller with pkg-config flags"
  LD_LIBRARY_PATH="$(dirname "$pcdir")" "$work/caller" || fail "running the caller"
}
build_and_run "$work/prefix"
# The .pc file finds its prefix from its own place.
mv "$work/prefix" "$work/moved"
build_and_run "$work/moved"
