#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts the database servers the tests connect to, on loopback only:
#   Firebird 3 on 127.0.0.1:3050 with the database querysheet_test.fdb,
#   PostgreSQL on 127.0.0.1:5432 with the role "querysheet" and its database,
#   pgbouncer on 127.0.0.1:6432 in front of it, in transaction mode,
# checks that the SQLite3 ODBC driver is registered, and gives both server
# databases a small `demo` table when they lack one.
#
# Passwords are made once, at random, and kept in a root-only settings file
# (default /var/lib/querysheet-test/servers.env, or $QS_TEST_SERVERS_ENV) that
# the tests read. They never appear on a command line or on the terminal.
#
# Safe to run again: a server that is up and accepts the stored password is
# left alone, so a second run takes well under a second.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=QS_TEST_SERVERS_ENV bash "$0" "$@"
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3

env_file=${QS_TEST_SERVERS_ENV:-/var/lib/querysheet-test/servers.env}
timeout_s=60
demo_rows=120

fb_conf=/etc/firebird/3.0/firebird.conf
fb_security=/var/lib/firebird/3.0/system/security3.fdb
fb_data_dir=/var/lib/firebird/3.0/data
fb_log=/var/log/firebird/firebird3.0.log

die() {
  echo "start-test-servers: $*" >&2
  exit 1
}

log_tail() {
  if [ -r "$1" ]; then
    echo "--- last lines of $1:" >&2
    tail -n 15 "$1" >&2
  fi
}

# Names of the programs listening on TCP port $1, for error messages.
port_owner() {
  command -v ss >/dev/null || return 0
  ss -ltnpH "sport = :$1" 2>/dev/null | grep -o '(("[^"]*"' | tr -d '("' | sort -u | tr '\n' ' '
}

port_open() {
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null
}

# wait_for_port HOST PORT NAME LOG: waits up to $timeout_s for a listener.
wait_for_port() {
  local deadline=$((SECONDS + timeout_s))
  until port_open "$1" "$2"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      log_tail "$4"
      die "$3 did not come up on $1:$2 within ${timeout_s} s"
    fi
    sleep 0.2
  done
}

new_password() {
  # 24 letters and digits: nothing that needs quoting in SQL, INI or shell.
  local raw
  raw=$(head -c 48 /dev/urandom | base64 -w0)
  raw=${raw//[^A-Za-z0-9]/}
  printf '%s' "${raw:0:24}"
}

# ---------------------------------------------------------------- settings file

setting() {
  # The value of KEY in the settings file, or nothing.
  [ -f "$env_file" ] || return 0
  sed -n "s/^$1=//p" "$env_file" | tail -n 1 | tr -d "'\""
}

umask 077 # until the settings file is written
env_dir=$(dirname "$env_file")
if [ ! -d "$env_dir" ]; then
  mkdir -p "$env_dir"
  chmod 0700 "$env_dir"
fi

QS_FB_HOST=127.0.0.1
QS_FB_PORT=3050
QS_FB_DATABASE=$fb_data_dir/querysheet_test.fdb
QS_FB_USER=SYSDBA
QS_FB_PASSWORD=$(setting QS_FB_PASSWORD)
QS_PG_HOST=127.0.0.1
QS_PG_PORT=5432
QS_PG_DATABASE=querysheet_test
QS_PG_USER=querysheet
QS_PG_PASSWORD=$(setting QS_PG_PASSWORD)
QS_PGB_PORT=6432
[ -n "$QS_FB_PASSWORD" ] || QS_FB_PASSWORD=$(new_password)
[ -n "$QS_PG_PASSWORD" ] || QS_PG_PASSWORD=$(new_password)

settings_text=$(
  for key in QS_FB_HOST QS_FB_PORT QS_FB_DATABASE QS_FB_USER QS_FB_PASSWORD \
    QS_PG_HOST QS_PG_PORT QS_PG_DATABASE QS_PG_USER QS_PG_PASSWORD QS_PGB_PORT; do
    printf '%s=%s\n' "$key" "${!key}"
  done
)
if [ ! -f "$env_file" ] || [ "$(cat "$env_file")" != "$settings_text" ]; then
  tmp=$(mktemp "$env_file.XXXXXX")
  printf '%s\n' "$settings_text" >"$tmp"
  chmod 0600 "$tmp"
  mv -f "$tmp" "$env_file"
fi
chmod 0600 "$env_file"
umask 022

# ---------------------------------------------------------------- Firebird

# isql-fb against the server; the password travels in the environment.
fb_isql() {
  ISC_USER=$QS_FB_USER ISC_PASSWORD=$QS_FB_PASSWORD \
    timeout -k 3 "${FB_TIMEOUT:-120}" isql-fb -q -ch UTF8 "$@"
}

fb_remote_db="$QS_FB_HOST/$QS_FB_PORT:$QS_FB_DATABASE"

# Logs in and prints the demo table's row count, -1 when it has none;
# fails when the server is down or refuses the stored password.
fb_demo_rows() {
  [ -f "$QS_FB_DATABASE" ] || return 1
  port_open "$QS_FB_HOST" "$QS_FB_PORT" || return 1
  local out
  # (Bounded: a listener on the port that is not Firebird must not hang us.)
  out=$(FB_TIMEOUT=15 fb_isql "$fb_remote_db" 2>/dev/null <<'EOF'
set heading off;
set term ^ ;
execute block returns (n integer) as
begin
  n = -1;
  if (exists(select 1 from rdb$relations where rdb$relation_name = 'DEMO')) then
    execute statement 'select count(*) from demo' into :n;
  suspend;
end^
set term ; ^
EOF
  ) || return 1
  out=$(tr -d '[:space:]' <<<"$out")
  [[ "$out" =~ ^-?[0-9]+$ ]] || return 1
  printf '%s' "$out"
}

# The package's init script, through service(8) where that exists.
fb_service() {
  if command -v service >/dev/null; then
    service firebird3.0 "$1"
  else
    /etc/init.d/firebird3.0 "$1"
  fi
}

fb_fix_ownership() {
  # The embedded engine ran as root: hand its files back to the server's user.
  chown -R firebird:firebird /var/lib/firebird/3.0
  if [ -d /tmp/firebird ]; then
    chown -R firebird:firebird /tmp/firebird
  fi
}

fb_configure() {
  # Listen on loopback only. Returns 0 when the file was changed.
  if grep -qE '^[[:space:]]*RemoteBindAddress[[:space:]]*=[[:space:]]*127\.0\.0\.1[[:space:]]*$' "$fb_conf" &&
    [ "$(grep -cE '^[[:space:]]*RemoteBindAddress[[:space:]]*=' "$fb_conf")" -eq 1 ]; then
    return 1
  fi
  sed -i -E '/^[[:space:]]*RemoteBindAddress[[:space:]]*=/d' "$fb_conf"
  printf 'RemoteBindAddress = 127.0.0.1\n' >>"$fb_conf"
  return 0
}

start_firebird() {
  local reconfigured=0
  if fb_configure; then reconfigured=1; fi
  if [ "$reconfigured" -eq 0 ] && fb_rows=$(fb_demo_rows); then
    return 0
  fi

  fb_service stop >/dev/null 2>&1 || true
  if port_open "$QS_FB_HOST" "$QS_FB_PORT"; then
    die "port $QS_FB_PORT is still taken after stopping Firebird, by: $(port_owner "$QS_FB_PORT")"
  fi

  # With the server down the embedded engine owns the security database.
  local sql_password=${QS_FB_PASSWORD//\'/\'\'} err
  err=$(mktemp)
  if ! isql-fb -q -user SYSDBA "$fb_security" >/dev/null 2>"$err" <<EOF; then
create or alter user SYSDBA password '$sql_password' using plugin Srp;
commit;
EOF
    cat "$err" >&2
    rm -f "$err"
    die "could not set the SYSDBA password in $fb_security"
  fi
  rm -f "$err"
  fb_fix_ownership

  fb_service start >/dev/null 2>&1 || {
    log_tail "$fb_log"
    die "'service firebird3.0 start' failed"
  }
  wait_for_port "$QS_FB_HOST" "$QS_FB_PORT" "Firebird" "$fb_log"

  if [ ! -f "$QS_FB_DATABASE" ]; then
    # Created through the server, so the file belongs to the firebird user.
    if ! fb_isql >/dev/null <<EOF; then
create database '$fb_remote_db' user '$QS_FB_USER' password '$sql_password'
  page_size 8192 default character set UTF8;
commit;
EOF
      die "could not create $QS_FB_DATABASE"
    fi
  fi
  if ! fb_rows=$(fb_demo_rows); then
    log_tail "$fb_log"
    die "Firebird on $QS_FB_HOST:$QS_FB_PORT does not accept SYSDBA with the stored password" \
      "(listening there: $(port_owner "$QS_FB_PORT"))"
  fi
}

seed_firebird() {
  # The table is created and committed first (Firebird applies DDL only at
  # commit, so the rows cannot share its transaction), then filled in one. Rows go
  # only into an empty table: a run cut short between the two steps is
  # completed by the next one, and a filled table is never touched.
  if [ "$fb_rows" = "-1" ]; then
    "$python" "$here/demo/demo_data.py" --dialect firebird --part create |
      fb_isql "$fb_remote_db" >/dev/null || die "could not create the Firebird demo table"
    fb_rows=0
  fi
  if [ "$fb_rows" = "0" ]; then
    { echo "set autoddl off;"
      "$python" "$here/demo/demo_data.py" --dialect firebird --part insert --rows "$demo_rows"
      echo "commit;"; } |
      fb_isql "$fb_remote_db" >/dev/null || die "could not fill the Firebird demo table"
  fi
}

# ---------------------------------------------------------------- PostgreSQL

pg_version=$(find /usr/lib/postgresql -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | sort -V | tail -n 1)
[ -n "$pg_version" ] || die "PostgreSQL is not installed (run scripts/install-deps.sh)"
pg_cluster=main
pg_conf_dir=/etc/postgresql/$pg_version/$pg_cluster
pg_log=/var/log/postgresql/postgresql-$pg_version-$pg_cluster.log

# psql as the test role over TCP; the password travels in the environment.
pg_psql() {
  PGPASSWORD=$QS_PG_PASSWORD PGCONNECT_TIMEOUT=5 psql -X -q -v ON_ERROR_STOP=1 \
    -h "$QS_PG_HOST" -p "$QS_PG_PORT" -U "$QS_PG_USER" -d "$QS_PG_DATABASE" "$@"
}

# psql as the superuser over the local socket.
pg_admin() {
  (cd / && runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -p "$QS_PG_PORT" "$@")
}

# Logs in as the test role and prints t or f: whether the demo table exists.
pg_demo_exists() {
  pg_psql -At -c "select to_regclass('public.demo') is not null" 2>/dev/null
}

pg_cluster_online() {
  pg_lsclusters -h 2>/dev/null |
    awk -v v="$pg_version" -v c="$pg_cluster" '$1 == v && $2 == c { print $4 }' | grep -q online
}

pg_configure() {
  # Returns 0 when the configuration was changed.
  local conf=$pg_conf_dir/conf.d/querysheet-test.conf
  local want="listen_addresses = 'localhost'
port = $QS_PG_PORT"
  if [ -f "$conf" ] && [ "$(cat "$conf")" = "$want" ]; then
    return 1
  fi
  mkdir -p "$pg_conf_dir/conf.d"
  printf '%s\n' "$want" >"$conf"
  chmod 0644 "$conf"
  return 0
}

start_postgresql() {
  if [ ! -d "$pg_conf_dir" ]; then
    pg_createcluster "$pg_version" "$pg_cluster" >/dev/null ||
      die "could not create the PostgreSQL cluster $pg_version/$pg_cluster"
  fi
  local reconfigured=0
  if pg_configure; then reconfigured=1; fi
  if ! grep -qE '^[[:space:]]*host[[:space:]]+all[[:space:]]+all[[:space:]]+127\.0\.0\.1/32[[:space:]]+(scram-sha-256|md5)' \
    "$pg_conf_dir/pg_hba.conf"; then
    printf 'host %s %s 127.0.0.1/32 scram-sha-256\n' "$QS_PG_DATABASE" "$QS_PG_USER" \
      >>"$pg_conf_dir/pg_hba.conf"
    reconfigured=1
  fi

  if [ "$reconfigured" -eq 0 ] && port_open "$QS_PG_HOST" "$QS_PG_PORT" &&
    pg_demo=$(pg_demo_exists); then
    return 0
  fi

  if pg_cluster_online; then
    if [ "$reconfigured" -eq 1 ]; then
      pg_ctlcluster "$pg_version" "$pg_cluster" restart >/dev/null 2>&1 || {
        log_tail "$pg_log"
        die "could not restart PostgreSQL $pg_version/$pg_cluster"
      }
    fi
  else
    pg_ctlcluster "$pg_version" "$pg_cluster" start >/dev/null 2>&1 || {
      log_tail "$pg_log"
      die "'pg_ctlcluster $pg_version $pg_cluster start' failed"
    }
  fi
  wait_for_port "$QS_PG_HOST" "$QS_PG_PORT" "PostgreSQL" "$pg_log"

  if pg_demo=$(pg_demo_exists); then
    return 0
  fi
  # The role or database is missing, or the password differs: set both up.
  # The password goes in on standard input, never on a command line.
  local sql_password=${QS_PG_PASSWORD//\'/\'\'}
  pg_admin -d postgres >/dev/null <<EOF || die "could not set up the PostgreSQL role $QS_PG_USER"
set log_statement = 'none';
select format('create role %I login', '$QS_PG_USER')
 where not exists (select 1 from pg_roles where rolname = '$QS_PG_USER') \gexec
alter role "$QS_PG_USER" with login password '$sql_password';
select format('create database %I owner %I encoding ''UTF8'' template template0', '$QS_PG_DATABASE', '$QS_PG_USER')
 where not exists (select 1 from pg_database where datname = '$QS_PG_DATABASE') \gexec
EOF
  local deadline=$((SECONDS + timeout_s))
  until pg_demo=$(pg_demo_exists); do
    if [ "$SECONDS" -ge "$deadline" ]; then
      pg_psql -c "select 1" >&2 || true
      die "PostgreSQL refuses $QS_PG_USER with the stored password"
    fi
    sleep 0.2
  done
}

seed_postgresql() {
  if [ "$pg_demo" != "t" ]; then
    # One transaction: the table appears with all its rows or not at all.
    "$python" "$here/demo/demo_data.py" --dialect postgresql --rows "$demo_rows" |
      pg_psql -1 >/dev/null || die "could not create the PostgreSQL demo table"
  fi
}

# ---------------------------------------------------------------- pgbouncer

# Under the postgres user's home: the settings directory is root's alone.
pgb_dir=/var/lib/postgresql/querysheet-test-pgbouncer
pgb_log=$pgb_dir/pgbouncer.log

pgb_answers() {
  PGPASSWORD=$QS_PG_PASSWORD PGCONNECT_TIMEOUT=5 psql -X -q -At -h "$QS_PG_HOST" \
    -p "$QS_PGB_PORT" -U "$QS_PG_USER" -d "$QS_PG_DATABASE" -c "select 1" 2>/dev/null | grep -qx 1
}

# Transaction pooling as sites run it: a client gets a server connection per transaction. Its
# own configuration and password list, owned by the postgres user it runs as; the system's
# pgbouncer service is left alone.
start_pgbouncer() {
  command -v pgbouncer >/dev/null || die "pgbouncer is missing (run scripts/install-deps.sh)"
  mkdir -p "$pgb_dir"
  chown postgres: "$pgb_dir"
  chmod 0700 "$pgb_dir"
  local ini=$pgb_dir/pgbouncer.ini users=$pgb_dir/userlist.txt text changed=0
  text="[databases]
$QS_PG_DATABASE = host=$QS_PG_HOST port=$QS_PG_PORT dbname=$QS_PG_DATABASE

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $QS_PGB_PORT
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $users
pool_mode = transaction
default_pool_size = 4
max_client_conn = 100
pidfile = $pgb_dir/pgbouncer.pid
logfile = $pgb_log
admin_users =
ignore_startup_parameters = extra_float_digits"
  if [ ! -f "$ini" ] || [ "$(cat "$ini")" != "$text" ]; then
    printf '%s\n' "$text" >"$ini"
    changed=1
  fi
  text="\"$QS_PG_USER\" \"$QS_PG_PASSWORD\""
  if [ ! -f "$users" ] || [ "$(cat "$users")" != "$text" ]; then
    (umask 077 && printf '%s\n' "$text" >"$users")
    changed=1
  fi
  chown postgres: "$ini" "$users"
  if [ "$changed" -eq 0 ] && pgb_answers; then return 0; fi
  if [ -f "$pgb_dir/pgbouncer.pid" ]; then
    kill "$(cat "$pgb_dir/pgbouncer.pid")" 2>/dev/null || true
    local deadline=$((SECONDS + 10))
    while port_open 127.0.0.1 "$QS_PGB_PORT" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
  fi
  if port_open 127.0.0.1 "$QS_PGB_PORT"; then
    die "port $QS_PGB_PORT is taken, by: $(port_owner "$QS_PGB_PORT")"
  fi
  (cd / && runuser -u postgres -- pgbouncer -q -d "$ini") || {
    log_tail "$pgb_log"
    die "pgbouncer did not start"
  }
  wait_for_port 127.0.0.1 "$QS_PGB_PORT" "pgbouncer" "$pgb_log"
  local deadline=$((SECONDS + timeout_s))
  until pgb_answers; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      log_tail "$pgb_log"
      die "pgbouncer on 127.0.0.1:$QS_PGB_PORT does not pass $QS_PG_USER through"
    fi
    sleep 0.2
  done
}

# ---------------------------------------------------------------- ODBC

check_odbc() {
  if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
    local tmpl
    tmpl=$(mktemp)
    printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\n' >"$tmpl"
    odbcinst -i -d -f "$tmpl" >/dev/null
    rm -f "$tmpl"
    odbcinst -q -d -n SQLite3 >/dev/null 2>&1 ||
      die "the SQLite3 ODBC driver is not registered in /etc/odbcinst.ini (is libsqliteodbc installed?)"
  fi
}

# ---------------------------------------------------------------- main

command -v isql-fb >/dev/null || die "isql-fb is missing (run scripts/install-deps.sh)"
command -v pg_ctlcluster >/dev/null || die "pg_ctlcluster is missing (run scripts/install-deps.sh)"

fb_rows=
pg_demo=
start_firebird
seed_firebird
echo "firebird: ready on $QS_FB_HOST:$QS_FB_PORT, database $QS_FB_DATABASE"

start_postgresql
seed_postgresql
echo "postgresql: ready on $QS_PG_HOST:$QS_PG_PORT, database $QS_PG_DATABASE, role $QS_PG_USER"

start_pgbouncer
echo "pgbouncer: ready on 127.0.0.1:$QS_PGB_PORT (transaction pooling) in front of PostgreSQL"

check_odbc
echo "odbc: SQLite3 driver registered"
echo "settings: $env_file"
