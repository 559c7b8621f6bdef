#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds (default 20).
# Objects are kept in $PIRASQL_FUZZ_DIR (default build-fuzz) and rebuilt when a source or any
# header under src/ is newer. A crash leaves its input in that directory and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=${PIRASQL_FUZZ_DIR:-build-fuzz}
cxx=${CXX_FUZZ:-clang++}
jobs=${PIRASQL_FUZZ_JOBS:-2}
mkdir -p "$out/obj"

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Isrc -Iinclude -DPIRASQL_BUILDING
       $(pkg-config --cflags libmariadb))
libs=($(pkg-config --libs libmariadb) -lcrypto)

# The same sources as the static core: everything but the export layer, the loader and the
# Windows platform layer.
mapfile -t sources < <(find src -name '*.cpp' ! -path 'src/frame/exports.cpp' ! -path 'src/platform/posix/loader.cpp' ! -path 'src/platform/win32/*' | sort)
newest_header=$(find src include -name '*.h' -printf '%T@\n' | sort -n | tail -1)

export cxx flags_joined="${flags[*]}"

stale=()
for src in "${sources[@]}"; do
    obj="$out/obj/$(echo "$src" | tr '/' '_').o"
    if [[ ! -f $obj || $src -nt $obj ]] ||
       awk -v h="$newest_header" -v o="$(stat -c %Y "$obj")" 'BEGIN { exit !(h > o) }'; then
        stale+=("$src")
    fi
done
if ((${#stale[@]})); then
    echo "compiling ${#stale[@]} sources with $cxx"
    printf '%s\n' "${stale[@]}" | xargs -P "$jobs" -I{} sh -c \
        '"$cxx" $flags_joined -fsanitize=fuzzer-no-link,address,undefined -c "$1" -o "$2/obj/$(echo "$1" | tr / _).o"' \
        _ {} "$out"
fi
objs=()
for src in "${sources[@]}"; do objs+=("$out/obj/$(echo "$src" | tr '/' '_').o"); done

status=0
for target in fuzz/fuzz_*.cpp; do
    name=$(basename "$target" .cpp)
    corpus_name=${name#fuzz_}
    "$cxx" "${flags[@]}" -Ifuzz -fsanitize=fuzzer,address,undefined "$target" "${objs[@]}" "${libs[@]}" -o "$out/$name"
    work="$out/corpus-$corpus_name"
    mkdir -p "$work"
    seeds=()
    [[ -d fuzz/corpus/$corpus_name ]] && seeds=("$PWD/fuzz/corpus/$corpus_name")
    echo "== $name: ${seconds}s"
    if ! (cd "$out" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
          "./$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
          "corpus-$corpus_name" "${seeds[@]}" 2>"$name.log"); then
        echo "FAILED: $name (see $out/$name.log)"
        tail -40 "$out/$name.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$out/$name.log" | sed "s/^/  /"
    fi
done
exit $status
