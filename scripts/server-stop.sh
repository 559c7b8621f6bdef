#!/usr/bin/env bash
# Stops the private server started from DIR and removes its data directory. With --keep-data
# the data, port and accounts stay for server-start.sh DIR --restart.
set -uo pipefail
dir=${1:?usage: server-stop.sh DIR [--keep-data]}
mode=${2:-}
pidfile="$dir/mariadbd.pid"
if [ -f "$pidfile" ]; then
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
fi
rm -f "$pidfile"
[ "$mode" = "--keep-data" ] || rm -rf "$dir/data" "$dir/tmp" "$dir/tls" "$dir/connection.env"
exit 0
