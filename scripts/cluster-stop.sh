#!/usr/bin/env bash
# Stops the private cluster started from DIR and removes everything it wrote there.
#   cluster-stop.sh DIR               stop every node, remove the data
#   cluster-stop.sh DIR --node N      stop node N only (its data stays, to start it again)
set -uo pipefail
dir=${1:?usage: cluster-stop.sh DIR [--node N]}
mode=${2:-}

stop_node() {
  local d="$dir/node$1" pid
  [ -f "$d/mariadbd.pid" ] || return 0
  pid=$(cat "$d/mariadbd.pid")
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  rm -f "$d/mariadbd.pid"
}

if [ "$mode" = "--node" ]; then
  stop_node "${3:?usage: cluster-stop.sh DIR --node N}"
  exit 0
fi
# All at once: the data goes anyway, so no node needs to leave the cluster in good order.
for n in 1 2 3; do
  pidfile="$dir/node$n/mariadbd.pid"
  [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
done
for n in 1 2 3; do stop_node "$n"; done
rm -rf "$dir/node1" "$dir/node2" "$dir/node3" "$dir/cluster.env" "$dir/install.log"
exit 0
