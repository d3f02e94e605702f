# SPDX-License-Identifier: Apache-2.0
# Sourced by the exporter benchmarks: the SQLite table of $rows rows that bench_app_export makes
# (ten columns: integers, a 17-digit code, doubles, a decimal, texts with markup characters and
# NULLs, dates, timestamps, booleans) in $work, a table of wide rows, and the same rows in the
# PostgreSQL table bench_cli of the test database when the test servers' settings are readable.
# Sets db, wide, defs (sections sqlite, wide and, with have_pg=1, pg) and have_pg.
mkdir -p "$work"
db=$work/bench_app_$rows.db
defs=$work/bench_cli_defs.ini

if [ ! -f "$db" ]; then
  echo "creating $db" >&2
  sqlite3 "$db.tmp" <<SQL
CREATE TABLE t (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE, price NUMERIC(12,2),
  ratio REAL, name VARCHAR(40), note VARCHAR(40), born DATE, stamp TIMESTAMP, active BOOLEAN);
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < $rows - 1)
INSERT INTO t SELECT i + 1, 9007199254740993 + i, i * 1.25 - 1000.5, (i % 1000) + 0.5, 0.1,
  CASE WHEN i % 7 = 3 THEN 'A&B <c> "q" ''a''' ELSE 'Name ' || (i + 1) END,
  CASE WHEN i % 5 = 4 THEN NULL ELSE 'note ' || (i + 1) END,
  date('2000-01-01', '+' || (i % 10000) || ' days'),
  datetime('2024-01-01 00:00:00', '+' || i || ' minutes'), i % 2 = 0 FROM r;
SQL
  mv "$db.tmp" "$db"
fi

# Wide rows: 3,000 texts of 100,000 characters, for the peak with large values.
wide=$work/bench_cli_wide.db
if [ ! -f "$wide" ]; then
  sqlite3 "$wide.tmp" "CREATE TABLE w (id INTEGER PRIMARY KEY, doc TEXT);
WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 3000)
INSERT INTO w SELECT i, printf('%.*c', 100000, 'x') FROM r;"
  mv "$wide.tmp" "$wide"
fi

umask 077 # the definitions may hold the test server's password
{
  printf '[sqlite]\nDriverID=SQLite\nDatabase=%s\n\n' "$db"
  printf '[wide]\nDriverID=SQLite\nDatabase=%s\n\n' "$wide"
} >"$defs"

servers_env=${QS_TEST_SERVERS_ENV:-/var/lib/querysheet-test/servers.env}
have_pg=0
if [ -r "$servers_env" ]; then
  # shellcheck disable=SC1090
  . "$servers_env"
  printf '[pg]\nDriverID=PG\nServer=%s\nPort=%s\nDatabase=%s\nUser_Name=%s\nPassword=%s\n' \
    "$QS_PG_HOST" "$QS_PG_PORT" "$QS_PG_DATABASE" "$QS_PG_USER" "$QS_PG_PASSWORD" >>"$defs"
  pg() {
    PGPASSWORD=$QS_PG_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h "$QS_PG_HOST" -p "$QS_PG_PORT" \
      -U "$QS_PG_USER" -d "$QS_PG_DATABASE" "$@"
  }
  # skip_bench_cli=1: a benchmark that does not read bench_cli leaves it as it is.
  if [ "${skip_bench_cli:-0}" = 1 ]; then
    :
  elif [ "$(pg -Atc "SELECT count(*) FROM pg_class WHERE relname = 'bench_cli'")" = 0 ] ||
    [ "$(pg -Atc "SELECT count(*) FROM bench_cli")" != "$rows" ]; then
    echo "creating the PostgreSQL table bench_cli" >&2
    pg -1 <<SQL
DROP TABLE IF EXISTS bench_cli;
CREATE TABLE bench_cli (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE PRECISION,
  price NUMERIC(12,2), ratio REAL, name VARCHAR(40), note VARCHAR(40), born DATE,
  stamp TIMESTAMP, active BOOLEAN);
INSERT INTO bench_cli SELECT i + 1, 9007199254740993 + i, i * 1.25 - 1000.5, (i % 1000) + 0.5,
  0.1, CASE WHEN i % 7 = 3 THEN 'A&B <c> "q" ''a''' ELSE 'Name ' || (i + 1) END,
  CASE WHEN i % 5 = 4 THEN NULL ELSE 'note ' || (i + 1) END,
  DATE '2000-01-01' + (i % 10000), TIMESTAMP '2024-01-01 00:00:00' + i * INTERVAL '1 minute',
  i % 2 = 0 FROM generate_series(0, $rows - 1) i;
SQL
  fi
  have_pg=1
fi

