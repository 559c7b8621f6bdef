#!/usr/bin/env bash
# Starts a private three-node Galera cluster for the tests, on 127.0.0.1 only: throw-away data
# directories, free ports, sockets, pid files, logs and state-transfer files all under DIR.
# Writes DIR/cluster.env with the connection data. Does nothing when the cluster started from DIR
# still runs on all three nodes.
#   cluster-start.sh DIR             bootstrap node 1, then join nodes 2 and 3 one after another
#                                    (up to three attempts, each on fresh ports)
#   cluster-start.sh DIR --node N    start node N again after it was stopped or killed: it rejoins
#                                    from its recovered position (incremental transfer)
set -euo pipefail

dir=${1:?usage: cluster-start.sh DIR [--node N]}
mode=${2:-}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
provider=/usr/lib/galera/libgalera_smm.so
me=$(id -un)

node_dir() { echo "$dir/node$1"; }
# A killed server may linger a moment as a zombie: alive means running, not merely present.
node_alive() {
  local p="$(node_dir "$1")/mariadbd.pid" pid
  [ -f "$p" ] || return 1
  pid=$(cat "$p")
  kill -0 "$pid" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$pid/stat" 2>/dev/null
}
status_of() {
  mariadb --no-defaults --socket="$(node_dir "$1")/mariadbd.sock" -uroot ${root_password:+-p"$root_password"} -N -B \
    -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2
}

# Waits until node N reports Synced: a joiner first receives its state, then catches up.
wait_synced() {
  local n=$1 started=$SECONDS
  while [ $((SECONDS - started)) -lt 180 ]; do
    if ! kill -0 "$started_pid" 2>/dev/null; then
      echo "node $n stopped while starting" >&2; tail -n 40 "$(node_dir "$n")/server.log" >&2; return 1
    fi
    [ "$(status_of "$n")" = "Synced" ] && return 0
    sleep 0.2
  done
  echo "node $n not synced after 180 s" >&2; tail -n 40 "$(node_dir "$n")/server.log" >&2; return 1
}

start_node() {
  local n=$1; shift
  local d; d=$(node_dir "$n")
  mariadbd --defaults-file="$d/my.cnf" "$@" > /dev/null 2>&1 &
  started_pid=$!
}

if [ "$mode" = "--node" ]; then
  n=${3:?usage: cluster-start.sh DIR --node N}
  [ -f "$dir/cluster.env" ] || { echo "no cluster in $dir" >&2; exit 1; }
  root_password=$(sed -n 's/^PIRASQL_TEST_ROOT_PASSWORD=//p' "$dir/cluster.env")
  node_alive "$n" && exit 0
  d=$(node_dir "$n")
  # The position the killed node had reached, so that it receives only what it missed.
  mariadbd --defaults-file="$d/my.cnf" --wsrep-recover --log-error="$d/recover.log" > /dev/null 2>&1 || true
  position=$(sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' "$d/recover.log" | tail -n 1)
  if [ -n "$position" ]; then start_node "$n" --wsrep_start_position="$position"; else start_node "$n"; fi
  wait_synced "$n"
  echo "node $n back in the cluster"
  exit 0
fi

if [ -f "$dir/cluster.env" ] && node_alive 1 && node_alive 2 && node_alive 3; then exit 0; fi
# Whatever an earlier run left is stopped first: a half-started cluster is not reused.
bash "$(dirname "$0")/cluster-stop.sh" "$dir" > /dev/null 2>&1 || true
if [ "$mode" != "--once" ]; then
  # A port found free may be taken by another program before its node binds it: start afresh
  # on other ports.
  for attempt in 1 2 3; do
    if bash "$0" "$dir" --once; then exit 0; fi
    echo "cluster start attempt $attempt failed" >&2
    bash "$(dirname "$0")/cluster-stop.sh" "$dir" > /dev/null 2>&1 || true
  done
  exit 1
fi
[ -x "$provider" ] || [ -f "$provider" ] || { echo "galera-4 is missing ($provider)" >&2; exit 1; }
command -v rsync > /dev/null || { echo "rsync is missing" >&2; exit 1; }

# shellcheck source=server-accounts.sh
. "$(dirname "$0")/server-accounts.sh"

# Twelve free ports, four per node: client, group communication, incremental and full transfer.
# shellcheck source=free-ports.sh
. "$(dirname "$0")/free-ports.sh"
base=$(free_ports 12) || { echo "no free ports found" >&2; exit 1; }
client_port() { echo $((base + ($1 - 1) * 4)); }
group_port() { echo $((base + ($1 - 1) * 4 + 1)); }
ist_port() { echo $((base + ($1 - 1) * 4 + 2)); }
sst_port() { echo $((base + ($1 - 1) * 4 + 3)); }
members="gcomm://127.0.0.1:$(group_port 1),127.0.0.1:$(group_port 2),127.0.0.1:$(group_port 3)"

for n in 1 2 3; do
  d=$(node_dir "$n")
  rm -rf "$d"
  mkdir -p "$d/data" "$d/tmp" "$d/sst-logs"
  cat > "$d/my.cnf" <<CNF
[mysqld]
user=$me
datadir=$d/data
tmpdir=$d/tmp
socket=$d/mariadbd.sock
pid-file=$d/mariadbd.pid
log-error=$d/server.log
port=$(client_port "$n")
bind-address=127.0.0.1
skip-name-resolve
innodb-buffer-pool-size=64M
innodb-log-file-size=16M
default-storage-engine=InnoDB
binlog_format=ROW
innodb_autoinc_lock_mode=2
log_bin_trust_function_creators=1
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=pirasql_test_cluster
wsrep_cluster_address=$members
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1:$(group_port "$n")
wsrep_node_incoming_address=127.0.0.1:$(client_port "$n")
wsrep_provider_options="base_port=$(group_port "$n");gmcast.listen_addr=tcp://127.0.0.1:$(group_port "$n");ist.recv_addr=127.0.0.1:$(ist_port "$n");gcache.size=32M"
wsrep_sst_method=rsync
wsrep_sst_receive_address=127.0.0.1:$(sst_port "$n")

[sst]
tmpdir=$d/tmp
sst-log-archive-dir=$d/sst-logs
CNF
done

mariadb-install-db --no-defaults --datadir="$(node_dir 1)/data" --tmpdir="$(node_dir 1)/tmp" --user="$me" \
  --auth-root-authentication-method=normal --skip-test-db > "$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }

start_node 1 --wsrep-new-cluster
root_password_set=$root_password; root_password=""
wait_synced 1
account_sql "$root_password_set" "$user" "$password" "$trigger_password" |
  mariadb --no-defaults --socket="$(node_dir 1)/mariadbd.sock" -uroot
root_password=$root_password_set

# Joiners receive node 1's data by rsync, whose daemon runs as nobody when started by root.
for n in 2 3; do
  [ "$(id -u)" -eq 0 ] && chown -R nobody "$(node_dir "$n")/data"
  start_node "$n"
  wait_synced "$n"
done

cat > "$dir/cluster.env" <<ENV
PIRASQL_CLUSTER_SERVERS=127.0.0.1:$(client_port 1),127.0.0.1:$(client_port 2),127.0.0.1:$(client_port 3)
PIRASQL_CLUSTER_NODE1=127.0.0.1:$(client_port 1)
PIRASQL_CLUSTER_NODE2=127.0.0.1:$(client_port 2)
PIRASQL_CLUSTER_NODE3=127.0.0.1:$(client_port 3)
PIRASQL_TEST_HOST=127.0.0.1
PIRASQL_TEST_PORT=$(client_port 1)
PIRASQL_TEST_USER=${user}
PIRASQL_TEST_PASSWORD=${password}
PIRASQL_TEST_ROOT_PASSWORD=${root_password}
PIRASQL_TEST_SCHEMA=pirasql_test
ENV
echo "Galera cluster ready on 127.0.0.1:$(client_port 1),$(client_port 2),$(client_port 3) (data in $dir)"
