#!/usr/bin/env bash
# Starts a private MariaDB server for the tests: a throw-away data directory under DIR, a free
# port on 127.0.0.1, its own socket and pid file. Writes DIR/connection.env with the
# connection data. Does nothing when a server started from DIR is still running.
# With --restart, starts the server again on the data and port that server-stop.sh --keep-data
# left in DIR: the same databases, accounts and port, as after a server restart.
# With --tls, the server also speaks TLS: a throw-away CA in DIR/tls signs a server certificate
# for "localhost", another one a client certificate; two more accounts need an encrypted
# connection, one of them a client certificate from that second CA. A restart keeps TLS on.
set -euo pipefail

dir=${1:?usage: server-start.sh DIR [--restart|--tls]}
mode=${2:-}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pidfile="$dir/mariadbd.pid"
sock="$dir/mariadbd.sock"

if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && [ -f "$dir/connection.env" ]; then
  exit 0
fi

tls_dir="$dir/tls"
tls_args=()
run_server() {
  mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$me" --port="$port" \
    --bind-address=127.0.0.1 --socket="$sock" --pid-file="$pidfile" --skip-name-resolve --log-error="$dir/server.log" \
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M --skip-log-bin "${tls_args[@]}" > /dev/null 2>&1 &
  # Ready when a client gets through, not after a fixed sleep.
  for i in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping > /dev/null 2>&1; then break; fi
    if [ "$i" = 300 ]; then echo "server did not start" >&2; cat "$dir/server.log" >&2; exit 1; fi
    sleep 0.1
  done
}
me=$(id -un)
# A temporary directory of its own: servers of other test runs share /tmp.
mkdir -p "$dir/tmp"

# The server's TLS files; made once per fresh server, with their keys readable by this user only.
make_tls_files() {
  command -v openssl > /dev/null || { echo "openssl is missing: run scripts/install-prereqs.sh" >&2; exit 1; }
  rm -rf "$tls_dir"
  mkdir -p "$tls_dir"
  chmod 700 "$tls_dir"
  (
    cd "$tls_dir"
    umask 077
    # Three CAs: the one that signs the server's certificate, the one that signs the client's,
    # and one that signs nothing here (a wrong CA for the client).
    for ca in ca client-ca other-ca; do
      openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca-key.pem" -out "$ca.pem" -days 30 \
        -subj "/CN=pirasql test $ca" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign"
    done
    sign() {  # name, subject, extensions, CA
      openssl req -newkey rsa:2048 -nodes -keyout "$1-key.pem" -out "$1.csr" -subj "$2"
      printf '%b' "$3" > "$1.ext"
      openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4-key.pem" -set_serial "0x$(openssl rand -hex 8)" \
        -days 30 -out "$1-cert.pem" -extfile "$1.ext"
      rm -f "$1.csr" "$1.ext"
    }
    # The server certificate names only "localhost": "127.0.0.1" is a name it does not carry.
    sign server "/CN=localhost" \
      "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n" ca
    sign client "/CN=pirasql-client" "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n" client-ca
    # The keys a client reads, in the "RSA PRIVATE KEY" form: OpenSSL and Windows read both
    # forms, Wine's crypt32 only this one.
    for key in client-key.pem other-ca-key.pem; do
      openssl rsa -in "$key" -traditional -out "$key.rsa" && mv "$key.rsa" "$key" || exit 1
    done
  ) > "$dir/tls.log" 2>&1 || { cat "$dir/tls.log" >&2; exit 1; }
}
# The server trusts only the CA of client certificates, which did not sign its own: it sends its
# certificate without a CA, and the client must build the chain from its CA file alone.
use_tls_files() {
  tls_args=(--ssl-ca="$tls_dir/client-ca.pem" --ssl-cert="$tls_dir/server-cert.pem" --ssl-key="$tls_dir/server-key.pem")
}

if [ "$mode" = "--restart" ]; then
  [ -f "$dir/connection.env" ] && [ -d "$dir/data" ] || { echo "no kept server in $dir" >&2; exit 1; }
  port=$(sed -n 's/^PIRASQL_TEST_PORT=//p' "$dir/connection.env")
  if grep -q '^PIRASQL_TEST_TLS_DIR=' "$dir/connection.env"; then use_tls_files; fi
  run_server
  echo "MariaDB restarted on 127.0.0.1:${port}"
  exit 0
fi

# shellcheck source=server-accounts.sh
. "$(dirname "$0")/server-accounts.sh"

# shellcheck source=free-ports.sh
. "$(dirname "$0")/free-ports.sh"
port=$(free_ports 1) || { echo "no free port found" >&2; exit 1; }

rm -rf "$dir/data"
mkdir -p "$dir/data"
if [ "$mode" = "--tls" ]; then
  make_tls_files
  use_tls_files
  ssl_user=${PIRASQL_TEST_SSL_USER:-pirasql_ssl}
  ssl_password=${PIRASQL_TEST_SSL_PASSWORD:-ssl-$RANDOM$RANDOM}
  x509_user=${PIRASQL_TEST_X509_USER:-pirasql_x509}
  x509_password=${PIRASQL_TEST_X509_PASSWORD:-x509-$RANDOM$RANDOM}
  tls_sql="CREATE USER '${ssl_user}'@'%' IDENTIFIED BY '${ssl_password}' REQUIRE SSL;
GRANT ALL PRIVILEGES ON \`pirasql\\_%\`.* TO '${ssl_user}'@'%';
CREATE USER '${x509_user}'@'%' IDENTIFIED BY '${x509_password}'
  REQUIRE SUBJECT '/CN=pirasql-client' AND ISSUER '/CN=pirasql test client-ca';
GRANT ALL PRIVILEGES ON \`pirasql\\_%\`.* TO '${x509_user}'@'%';"
fi
mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$me" --auth-root-authentication-method=normal \
  --skip-test-db > "$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }

run_server

account_sql "$root_password" "$user" "$password" "$trigger_password" "${tls_sql:-}" |
  mariadb --no-defaults --socket="$sock" -uroot

cat > "$dir/connection.env" <<ENV
PIRASQL_TEST_HOST=127.0.0.1
PIRASQL_TEST_PORT=${port}
PIRASQL_TEST_USER=${user}
PIRASQL_TEST_PASSWORD=${password}
PIRASQL_TEST_ROOT_PASSWORD=${root_password}
PIRASQL_TEST_SCHEMA=pirasql_test
PIRASQL_TEST_SOCKET=${sock}
ENV
if [ "$mode" = "--tls" ]; then
  cat >> "$dir/connection.env" <<ENV
PIRASQL_TEST_TLS_DIR=${tls_dir}
PIRASQL_TEST_SSL_USER=${ssl_user}
PIRASQL_TEST_SSL_PASSWORD=${ssl_password}
PIRASQL_TEST_X509_USER=${x509_user}
PIRASQL_TEST_X509_PASSWORD=${x509_password}
ENV
fi
echo "MariaDB ready on 127.0.0.1:${port} (data in $dir/data)"
