#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release tree, starts a private MariaDB
# server, runs the example program against it, and stops the server again (also when something
# fails). Leaves, under build/demo/:
#   example-output.txt   what the example printed, one line per call
#   Log/                 the trace file (example_PiraSqlLog_<pid>.csv) and the error file
#   config/pirasql/HKCU.reg   the settings file the example ran with
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-prereqs.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$(nproc)"

demo=$root/build/demo
server=$demo/server
rm -rf "$demo/Log" "$demo/config" "$demo/example-output.txt"
mkdir -p "$demo/Log"
trap 'bash "$root/scripts/server-stop.sh" "$server" > /dev/null 2>&1' EXIT
bash scripts/server-start.sh "$server"
# shellcheck disable=SC1091
source "$server/connection.env"

# The application's database, with the netTables view that lists its tables.
schema=pirasql_demo
MYSQL_PWD=$PIRASQL_TEST_ROOT_PASSWORD mariadb --no-defaults --socket="$PIRASQL_TEST_SOCKET" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS $schema DEFAULT CHARSET=utf8 COLLATE utf8_bin;
CREATE OR REPLACE VIEW $schema.netTables AS
  SELECT table_name FROM information_schema.tables WHERE table_schema = '$schema';
SQL

# A settings file of the example's own, so the user's ~/.config/pirasql is left alone:
# logging on (0x01), process id in the file name (0x04), purge (0x10), rotation (0x20), Date
# column (0x10000), title line (0x20000); trace level 900 (one line at the start and one at the
# end of every call; the example lowers it for one stretch); rotation after 100000 lines.
export XDG_CONFIG_HOME=$demo/config
mkdir -p "$XDG_CONFIG_HOME/pirasql"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_CURRENT_USER\Software\Quorvane\Pira\Sql]' \
  '"SqlLogFlags"=dword:00030035' \
  '"SqlLogLevel"=dword:00000384' \
  '"SqlLogSizeLimitLines"=dword:000186a0' \
  "\"SqlLogPath\"=\"$demo/Log\"" '' > "$XDG_CONFIG_HOME/pirasql/HKCU.reg"

echo "running the example against 127.0.0.1:$PIRASQL_TEST_PORT, schema $schema"
status=0
PIRASQL_PASSWORD=$PIRASQL_TEST_PASSWORD build/examples/pirasql_example \
  "127.0.0.1:$PIRASQL_TEST_PORT" "$schema" "$PIRASQL_TEST_USER" > "$demo/example-output.txt" || status=$?
# On the terminal, the first lines of each part of the road and every line that is not a plain
# success; the whole output is in the file.
awk 'function more() { if (skipped) print "   ... " skipped " more lines like these"; skipped = 0 }
     /^== / { more(); shown = 0; print; next }
     /^ok / && shown >= 12 { skipped++; next }
     { more(); shown++; print }
     END { more() }' "$demo/example-output.txt"
echo
echo "example output: $demo/example-output.txt"
echo "trace files:    $demo/Log/"
exit $status
