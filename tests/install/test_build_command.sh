#!/usr/bin/env bash
# The README's build command is the one the test and demo scripts run, word for word, and it
# bounds the number of parallel compilers: a bare `-j` starts as many as make likes (a load of
# 32 on a 2-core machine).
# Argument: the source tree.
set -euo pipefail
src=${1:?usage: test_build_command.sh SOURCE_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The indented command line under "## Building and installing" that builds the tree.
readme_command=$(awk '/^## Building and installing/ {section = 1; next}
                      /^## / {section = 0}
                      section && /^    cmake -S / {sub(/^    /, ""); print; exit}' "$src/README.md")
[ -n "$readme_command" ] || fail "no build command under 'Building and installing' in README.md"
echo "README: $readme_command"

# Every -j of it carries a bound.
for word in $readme_command; do
  case "$word" in
    -j) fail "the build command has a -j without a bound" ;;
    -j*) ;;
  esac
done
case "$readme_command" in
  *' -j"$(nproc)"'*) ;;
  *) fail "the build command does not bound its jobs by the processors (-j\"\$(nproc)\")" ;;
esac

for script in scripts/test.sh scripts/demo.sh; do
  grep -qxF "$readme_command" "$src/$script" || fail "$script does not run the README's build command as it stands there"
done
echo "test.sh and demo.sh run it as it stands"
