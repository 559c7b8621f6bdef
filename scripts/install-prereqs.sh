#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Needs root and apt-get;
# otherwise it only reports what is missing.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake g++ make pkg-config googletest libgtest-dev libbenchmark-dev libmariadb-dev libssl-dev \
         mariadb-server clang libclang-rt-dev openssl chromium galera-4 rsync valgrind; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "missing packages (install them as root): ${need[*]}" >&2
  exit 1
fi
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The server package must not start a system-wide server: the tests run their own.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; made_policy=1
fi
apt-get install -y -qq --no-install-recommends "${need[@]}"
if [ "$made_policy" = 1 ]; then rm -f "$policy"; fi
