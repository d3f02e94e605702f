#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs querysheet-export on a table of ROWS rows (default 1,000,000) from SQLite and, when the
# test servers' settings are readable, from PostgreSQL and Firebird, beside each server's floor:
# psql's COPY of the same rows to standard output for PostgreSQL, bench_fb_fetch (a bare
# isc_dsql_fetch loop touching every column) for Firebird, and the same SQLite file through the
# SQLite ODBC driver beside unixODBC's isql -b printing the rows through that driver. Each run's time and peak memory are
# measured by /usr/bin/time; the runs alternate, ROUNDS times (default 5), and the medians and the
# ratios to the floors close the report. Last, a table of 3,000 rows of 100,000 characters each,
# for the peak with wide rows.
#
# Beside it, table T (bench_t: id int, big bigint, f float8, amt numeric(18,4), s text with markup
# characters, d date, ts timestamp, b boolean, h text (an md5), small int; Firebird the first
# eight). Its floors are half the bench table's, so a fixed cost per row shows more. Firebird's T
# has a second floor, bench_fb_fetch --count: a loop that fetches and only counts the rows.
#
#   bench/bench_cli_export.sh [BUILD_DIR] [ROWS] [ROUNDS]
#
# QS_BENCH_TABLES picks the tables (default "bench t"): "t" alone measures only table T, and
# only on the servers.
#
# The SQLite table is the one bench_app_export makes (ten columns: integers, a 17-digit code,
# doubles, a decimal, texts with markup characters and NULLs, dates, timestamps, booleans); it is
# created in BUILD_DIR/bench on first use. PostgreSQL and Firebird get the same rows in a table
# bench_cli of their test database. One line per run:
#   source=sqlite mode=plain rows=N sheets=S bytes=B seconds=T wall_seconds=W cpu_seconds=C peak_rss_mb=M
# (source pg_t and fb_t for table T).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-1000000}
rounds=${3:-5}
# QS_EXPORTER: another build of the exporter to measure, for a before-and-after comparison.
exporter=${QS_EXPORTER:-$build/cli/querysheet-export}
[ -x "$exporter" ] || { echo "build querysheet-export first: $exporter" >&2; exit 1; }
# QS_EXPORTER_BEFORE: a second build run right after each export of the first, in the same
# rounds, so that a busy machine weighs on both alike ("build=before" in its lines).
before=${QS_EXPORTER_BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "no such exporter: $before" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

work=$build/bench
out=$work/bench_cli.xlsx
tables=${QS_BENCH_TABLES:-bench t}
has_table() { [[ " $tables " == *" $1 "* ]]; }
has_table bench || skip_bench_cli=1
# shellcheck source=bench/bench_tables.sh
. "$here/bench_tables.sh"

have_fb=0
fb_fetch=$build/bench/bench_fb_fetch
if [ -r "$servers_env" ] && [ -n "${QS_FB_HOST:-}" ] && [ -x "$fb_fetch" ] &&
  command -v isql-fb >/dev/null; then
  fb_dsn=$QS_FB_HOST/$QS_FB_PORT:$QS_FB_DATABASE
  # The password through the environment, never on a command line.
  export ISC_USER=$QS_FB_USER ISC_PASSWORD=$QS_FB_PASSWORD
  fb() { isql-fb -q -ch UTF8 "$fb_dsn"; }
  fb_count() { # the rows of table $1 (bench_cli), 0 when it is missing
    printf 'SET HEADING ON;\nSELECT COUNT(*) AS n FROM %s;\n' "${1:-bench_cli}" | fb 2>/dev/null |
      awk '/^ *[0-9]+ *$/ { n = $1 } END { print n + 0 }'
  }
  if has_table bench && [ "$(fb_count)" != "$rows" ]; then
    echo "creating the Firebird table bench_cli" >&2
    fb <<SQL
RECREATE TABLE bench_cli (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE PRECISION,
  price NUMERIC(12,2), ratio FLOAT, name VARCHAR(40), note VARCHAR(40), born DATE,
  stamp TIMESTAMP, active BOOLEAN);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN
  WHILE (i < $rows) DO BEGIN
    INSERT INTO bench_cli VALUES (:i + 1, 9007199254740993 + :i, :i * 1.25 - 1000.5,
      MOD(:i, 1000) + 0.5, 0.1,
      IIF(MOD(:i, 7) = 3, 'A&B <c> "q" ''a''', 'Name ' || (:i + 1)),
      IIF(MOD(:i, 5) = 4, NULL, 'note ' || (:i + 1)),
      DATEADD(MOD(:i, 10000) DAY TO DATE '2000-01-01'),
      DATEADD(:i MINUTE TO TIMESTAMP '2024-01-01 00:00:00'), MOD(:i, 2) = 0);
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
  fi
  printf '[fb]\nDriverID=FB\nServer=%s\nPort=%s\nDatabase=%s\nUser_Name=%s\nPassword=%s\n\n' \
    "$QS_FB_HOST" "$QS_FB_PORT" "$QS_FB_DATABASE" "$QS_FB_USER" "$QS_FB_PASSWORD" >>"$defs"
  have_fb=1
fi

if has_table t && [ "$have_pg" = 1 ] &&
  { [ "$(pg -Atc "SELECT count(*) FROM pg_class WHERE relname = 'bench_t'")" = 0 ] ||
    [ "$(pg -Atc "SELECT count(*) FROM bench_t")" != "$rows" ]; }; then
  echo "creating the PostgreSQL table bench_t" >&2
  pg -1 <<SQL
DROP TABLE IF EXISTS bench_t;
CREATE TABLE bench_t (id int PRIMARY KEY, big bigint, f float8, amt numeric(18,4), s text,
  d date, ts timestamp, b boolean, h text, small int);
INSERT INTO bench_t SELECT id, id * 1000003::bigint, id / 7.0, id * 1.2345, 'row ' || id || ' <&>',
  DATE '1990-01-01' + id % 20000, TIMESTAMP '2020-01-01 00:00:00' + id * INTERVAL '1 second',
  id % 2 = 0, md5(id::text), id % 100 FROM generate_series(1, $rows) id;
SQL
fi
if has_table t && [ "$have_fb" = 1 ]; then
  if [ "$(fb_count bench_t)" != "$rows" ]; then
    echo "creating the Firebird table bench_t" >&2
    fb <<SQL
RECREATE TABLE bench_t (id INTEGER PRIMARY KEY, big BIGINT, f DOUBLE PRECISION,
  amt NUMERIC(18,4), s VARCHAR(40), d DATE, ts TIMESTAMP, b BOOLEAN);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN
  WHILE (i <= $rows) DO BEGIN
    INSERT INTO bench_t VALUES (:i, CAST(:i AS BIGINT) * 1000003, CAST(:i AS DOUBLE PRECISION) / 7,
      :i * 1.2345, 'row ' || :i || ' <&>', DATEADD(MOD(:i, 20000) DAY TO DATE '1990-01-01'),
      DATEADD(:i SECOND TO TIMESTAMP '2020-01-01 00:00:00'), MOD(:i, 2) = 0);
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
  fi
fi

have_odbc=0
odbc_connect="DRIVER={SQLite3};Database=$db;StepAPI=1"
if command -v isql >/dev/null && odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  printf '[odbc]\nDriverID=MSSQL\nDriver=SQLite3\nDatabase=%s\nStepAPI=1\n\n' "$db" >>"$defs"
  have_odbc=1
fi

declare -A walls cpus
timed() { # KEY COMMAND...: runs it under /usr/bin/time, records its wall time
  local key=$1 log=$work/bench_cli_time.log wall rss user sys
  shift
  out_line=$("/usr/bin/time" -f '%e %M %U %S' -o "$log" "$@")
  read -r wall rss user sys <"$log"
  walls[$key]="${walls[$key]:-} $wall"
  # CPU time as well: on a shared machine the wall time says more about the neighbours.
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  cpus[$key]="${cpus[$key]:-} $cpu"
  line_rest="wall_seconds=$wall cpu_seconds=$cpu peak_rss_mb=$((rss / 1024))"
}

run() { # SOURCE SQL MODE [OPTIONS...]; SOURCE may be LABEL CONNECTION SQL MODE
  local label=$1 source=$1
  case $2 in sqlite | pg | fb | odbc | wide)
    source=$2
    shift ;;
  esac
  local sql=$2 mode=$3
  shift 3
  timed "$label $mode" "$exporter" --definitions "$defs" --connection "$source" \
    --sql "$sql" --out "$out" --quiet "$@"
  echo "source=$label mode=$mode $out_line $line_rest"
  [ -n "$before" ] || return 0
  timed "$label $mode before" "$before" --definitions "$defs" --connection "$source" \
    --sql "$sql" --out "$out" --quiet "$@"
  echo "source=$label mode=$mode build=before $out_line $line_rest"
}

median() { # the median of the numbers in $1
  tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

for round in $(seq "$rounds"); do
  if has_table t && [ "$have_pg" = 1 ]; then
    timed "pg_t copy" env PGPASSWORD="$QS_PG_PASSWORD" psql -X -q -h "$QS_PG_HOST" \
      -p "$QS_PG_PORT" -U "$QS_PG_USER" -d "$QS_PG_DATABASE" -o /dev/null \
      -c "COPY (SELECT * FROM bench_t ORDER BY id) TO STDOUT"
    echo "source=pg_t mode=copy $line_rest"
  fi
  if has_table t && [ "$have_fb" = 1 ]; then
    timed "fb_t count" "$fb_fetch" --count "$fb_dsn" "$QS_FB_USER" - "SELECT * FROM bench_t ORDER BY id"
    echo "source=fb_t mode=count $out_line $line_rest"
    timed "fb_t fetch" "$fb_fetch" "$fb_dsn" "$QS_FB_USER" - "SELECT * FROM bench_t ORDER BY id"
    echo "source=fb_t mode=fetch $out_line $line_rest"
  fi
  for mode in plain typed; do
    opts=()
    [ "$mode" = typed ] && opts=(--typed)
    has_table t && [ "$have_pg" = 1 ] && run pg_t pg "SELECT * FROM bench_t ORDER BY id" "$mode" "${opts[@]}"
    has_table t && [ "$have_fb" = 1 ] && run fb_t fb "SELECT * FROM bench_t ORDER BY id" "$mode" "${opts[@]}"
  done
  has_table bench || continue
  if [ "$have_pg" = 1 ]; then
    timed "pg copy" env PGPASSWORD="$QS_PG_PASSWORD" psql -X -q -h "$QS_PG_HOST" \
      -p "$QS_PG_PORT" -U "$QS_PG_USER" -d "$QS_PG_DATABASE" -o /dev/null \
      -c "COPY (SELECT * FROM bench_cli ORDER BY id) TO STDOUT"
    echo "source=pg mode=copy $line_rest"
  fi
  if [ "$have_fb" = 1 ]; then
    timed "fb fetch" "$fb_fetch" "$fb_dsn" "$QS_FB_USER" - "SELECT * FROM bench_cli ORDER BY id"
    echo "source=fb mode=fetch $out_line $line_rest"
  fi
  if [ "$have_odbc" = 1 ]; then
    timed "odbc isql" sh -c 'echo "SELECT * FROM t ORDER BY id" | isql -b -k "$1" >/dev/null' \
      isql "$odbc_connect"
    echo "source=odbc mode=isql $line_rest"
  fi
  for mode in plain typed; do
    opts=()
    [ "$mode" = typed ] && opts=(--typed)
    run sqlite "SELECT * FROM t ORDER BY id" "$mode" "${opts[@]}"
    [ "$have_pg" = 1 ] && run pg "SELECT * FROM bench_cli ORDER BY id" "$mode" "${opts[@]}"
    [ "$have_fb" = 1 ] && run fb "SELECT * FROM bench_cli ORDER BY id" "$mode" "${opts[@]}"
    [ "$have_odbc" = 1 ] && run odbc "SELECT * FROM t ORDER BY id" "$mode" "${opts[@]}"
  done
done
has_table bench && run wide "SELECT * FROM w" plain 2>/dev/null  # every text is cut to a cell's size: said on stderr
rm -f "$out"

echo "medians of $rounds runs, wall seconds (CPU seconds):"
for key in "${!walls[@]}"; do echo "  $key: $(median "${walls[$key]}") ($(median "${cpus[$key]}"))"; done | sort
ratio() { awk -v a="$(median "${walls[$1]}")" -v b="$(median "${walls[$2]}")" 'BEGIN { printf "%.2f", a / b }'; }
if has_table t && [ "$have_pg" = 1 ]; then
  echo "T: pg plain / COPY: $(ratio "pg_t plain" "pg_t copy")  pg typed / COPY: $(ratio "pg_t typed" "pg_t copy")"
  [ -z "$before" ] ||
    echo "T before: pg plain / COPY: $(ratio "pg_t plain before" "pg_t copy")  pg typed / COPY: $(ratio "pg_t typed before" "pg_t copy")"
fi
if has_table t && [ "$have_fb" = 1 ]; then
  echo "T: fb plain / count: $(ratio "fb_t plain" "fb_t count")  fb typed / count: $(ratio "fb_t typed" "fb_t count")  fb fetch / count: $(ratio "fb_t fetch" "fb_t count")"
  [ -z "$before" ] ||
    echo "T before: fb plain / count: $(ratio "fb_t plain before" "fb_t count")  fb typed / count: $(ratio "fb_t typed before" "fb_t count")"
fi
has_table bench || exit 0
if [ "$have_pg" = 1 ]; then
  echo "pg plain / COPY: $(ratio "pg plain" "pg copy")  pg typed / COPY: $(ratio "pg typed" "pg copy")"
  [ -z "$before" ] ||
    echo "before: pg plain / COPY: $(ratio "pg plain before" "pg copy")  pg typed / COPY: $(ratio "pg typed before" "pg copy")"
fi
if [ "$have_odbc" = 1 ]; then
  echo "odbc plain / isql: $(ratio "odbc plain" "odbc isql")  odbc typed / isql: $(ratio "odbc typed" "odbc isql")"
fi
if [ "$have_fb" = 1 ]; then
  echo "fb plain / fetch: $(ratio "fb plain" "fb fetch")  fb typed / fetch: $(ratio "fb typed" "fb fetch")"
  [ -z "$before" ] ||
    echo "before: fb plain / fetch: $(ratio "fb plain before" "fb fetch")  fb typed / fetch: $(ratio "fb typed before" "fb fetch")"
fi
