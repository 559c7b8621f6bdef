# Sourced by the server scripts: the accounts' names and passwords (from PIRASQL_TEST_* when set,
# else made up), and account_sql ROOT_PASSWORD USER PASSWORD TRIGGER_PASSWORD [EXTRA], which
# prints the statements that give a fresh server its accounts: root over TCP with its password,
# the tests' user on the pirasql_* schemas (with what the lock tools and the cluster need), the
# trigger account, the test schema, any EXTRA statements, and last root's local password.
root_password=${PIRASQL_TEST_ROOT_PASSWORD:-rootpw-$RANDOM$RANDOM}
user=${PIRASQL_TEST_USER:-pirasql}
password=${PIRASQL_TEST_PASSWORD:-pw-$RANDOM$RANDOM}
trigger_password=${PIRASQL_TEST_TRIGGER_PASSWORD:-trg-$RANDOM$RANDOM}

account_sql() {
  cat <<SQL
CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$1';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'%' IDENTIFIED BY '$1';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;
CREATE USER '$2'@'%' IDENTIFIED BY '$3';
GRANT ALL PRIVILEGES ON \`pirasql\\_%\`.* TO '$2'@'%';
GRANT SET USER ON *.* TO '$2'@'%';
GRANT PROCESS, CONNECTION ADMIN ON *.* TO '$2'@'%';
CREATE USER 'trgdf8'@'%' IDENTIFIED BY '$4';
GRANT ALL PRIVILEGES ON \`pirasql\\_%\`.* TO 'trgdf8'@'%';
CREATE DATABASE pirasql_test;
${5:-}
ALTER USER 'root'@'localhost' IDENTIFIED BY '$1';
FLUSH PRIVILEGES;
SQL
}
