# SPDX-License-Identifier: Apache-2.0
"""Deterministic demo rows for QuerySheet's demo and test databases.

The same generator fills the SQLite demo file and the `demo` tables of the
Firebird and PostgreSQL test servers, so a result looks alike on every driver.
The rows are built from a fixed seed: every run yields the same content.

Run as a program to print the SQL that creates and fills the table:
    demo_data.py --dialect firebird|postgresql|sqlite [--table demo] [--rows 120]
"""

import argparse
import datetime
import random
import sys
from decimal import Decimal

SEED = 20240917

# Given and family names by script, so that every kind of text shows up:
# ASCII, accented Latin, Thai (combining marks), CJK and Hangul.
NAMES = [
    (["Alice", "Bob", "Charlotte", "David", "Emily", "Frank"],
     ["Smith", "O'Brien", "Johnson", "Walker", "Taylor"]),
    (["José", "Zoë", "François", "Łukasz", "Søren", "Ångström", "Çağla"],
     ["Álvarez", "Müller", "Lefèvre", "Wąsik", "Ærø", "Núñez", "Öztürk"]),
    (["สมชาย", "สุดารัตน์", "ณัฐวุฒิ", "พิมพ์ชนก", "กิตติศักดิ์"],
     ["ใจดี", "แก้วมณี", "ศรีสุข", "วงศ์ไทย", "ทองคำ"]),
    (["太郎", "小明", "美咲", "建国", "花子"],
     ["山田", "王", "佐藤", "李", "鈴木"]),
    (["민준", "서연", "지호"], ["김", "이", "박"]),
]

DEPARTMENTS = [
    "Engineering", "Finance", "ฝ่ายบุคคล", "Vertrieb & Marketing", "営業部",
    "Support <Tier 2>", "Recherche et développement", None,
]

NOTES = [
    None,
    "Works remotely on Fridays.",
    "Prefers \"quoted\" names & <angle> brackets.",
    "ลาพักร้อน 2 สัปดาห์",
    "二月から新しいプロジェクト",
    "First line\nSecond line",
    "Tab\tseparated",
    "  leading and trailing blanks  ",
    "",
    "Ünïcödé ñ ß € ‰ — “curly quotes”",
]

# Column name -> declared type per dialect. The SQLite names are the ones
# Qt's SQLite driver maps to typed values (DOUBLE, NUMERIC, BOOLEAN, INTEGER).
COLUMNS = [
    ("id", {"sqlite": "INTEGER", "firebird": "INTEGER", "postgresql": "INTEGER"}),
    ("full_name", {"sqlite": "VARCHAR(60)", "firebird": "VARCHAR(60)",
                   "postgresql": "VARCHAR(60)"}),
    ("department", {"sqlite": "VARCHAR(40)", "firebird": "VARCHAR(40)",
                    "postgresql": "VARCHAR(40)"}),
    ("badge_no", {"sqlite": "BIGINT", "firebird": "BIGINT", "postgresql": "BIGINT"}),
    ("salary", {"sqlite": "NUMERIC(12,2)", "firebird": "NUMERIC(12,2)",
                "postgresql": "NUMERIC(12,2)"}),
    ("bonus", {"sqlite": "NUMERIC(12,2)", "firebird": "NUMERIC(12,2)",
               "postgresql": "NUMERIC(12,2)"}),
    ("fte_ratio", {"sqlite": "DOUBLE", "firebird": "DOUBLE PRECISION",
                   "postgresql": "DOUBLE PRECISION"}),
    ("hired_on", {"sqlite": "DATE", "firebird": "DATE", "postgresql": "DATE"}),
    ("last_login", {"sqlite": "TIMESTAMP", "firebird": "TIMESTAMP",
                    "postgresql": "TIMESTAMP"}),
    ("is_active", {"sqlite": "BOOLEAN", "firebird": "BOOLEAN", "postgresql": "BOOLEAN"}),
    ("notes", {"sqlite": "TEXT", "firebird": "BLOB SUB_TYPE TEXT", "postgresql": "TEXT"}),
]

NOT_NULL = {"id", "full_name", "salary", "hired_on", "is_active"}

INT64_MAX = 9223372036854775807
FIRST_BADGE = 2**53 + 1  # the first integer a double cannot hold


def _pick(rng, items):
    return items[int(rng.random() * len(items))]


def _cents(amount):
    """An amount of whole cents as a Decimal with exactly two places."""
    return (Decimal(int(amount)) / 100).quantize(Decimal("0.01"))


def rows(count):
    """Yields `count` rows as tuples in COLUMNS order; the same on every run."""
    rng = random.Random(SEED)
    base_day = datetime.date(1998, 1, 5)
    login_base = datetime.datetime(2024, 1, 1, 0, 0, 0)
    for i in range(1, count + 1):
        given, family = _pick(rng, NAMES)
        name = f"{_pick(rng, given)} {_pick(rng, family)}"
        department = DEPARTMENTS[i % len(DEPARTMENTS)]
        if i == 1:
            badge = INT64_MAX
        elif i % 17 == 0:
            badge = None
        else:
            badge = FIRST_BADGE + i * 104729
        salary = _cents(1800000 + rng.random() * 9000000)
        if i % 5 == 0:
            bonus = None
        else:
            bonus = _cents((rng.random() - 0.2) * 500000)
        if i % 11 == 0:
            fte = None
        elif i % 7 == 0:
            fte = (i % 3 + 1) / 3  # thirds: a double with all digits in use
        elif i == 2:
            fte = 1e-7
        else:
            fte = round(rng.random(), 1 + i % 4)
        hired = base_day + datetime.timedelta(days=int(rng.random() * 9500))
        if i % 9 == 0:
            login = None
        else:
            login = login_base + datetime.timedelta(seconds=int(rng.random() * 50_000_000))
        active = i % 4 != 0
        note = NOTES[i % len(NOTES)]
        yield (i, name, department, badge, salary, bonus, fte, hired, login, active, note)


def _literal(value, dialect):
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        if dialect == "sqlite":
            return "1" if value else "0"
        return "TRUE" if value else "FALSE"
    if isinstance(value, (int, Decimal)):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, datetime.datetime):
        text = value.strftime("%Y-%m-%d %H:%M:%S")
        return f"'{text}'" if dialect == "sqlite" else f"TIMESTAMP '{text}'"
    if isinstance(value, datetime.date):
        text = value.isoformat()
        return f"'{text}'" if dialect == "sqlite" else f"DATE '{text}'"
    return "'" + str(value).replace("'", "''") + "'"


def create_table_sql(table, dialect):
    cols = []
    for name, types in COLUMNS:
        col = f"{name} {types[dialect]}"
        if name in NOT_NULL:
            col += " NOT NULL"
        cols.append(col)
    cols.append(f"CONSTRAINT pk_{table} PRIMARY KEY (id)")
    return f"CREATE TABLE {table} (\n  " + ",\n  ".join(cols) + "\n);\n"


def insert_sql(table, dialect, count):
    names = ", ".join(name for name, _ in COLUMNS)
    out = []
    for row in rows(count):
        values = ", ".join(_literal(v, dialect) for v in row)
        out.append(f"INSERT INTO {table} ({names}) VALUES ({values});\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dialect", required=True,
                        choices=["sqlite", "firebird", "postgresql"])
    parser.add_argument("--table", default="demo")
    parser.add_argument("--rows", type=int, default=120)
    parser.add_argument("--part", choices=["all", "create", "insert"], default="all")
    args = parser.parse_args()
    out = sys.stdout
    if args.part in ("all", "create"):
        out.write(create_table_sql(args.table, args.dialect))
    if args.part in ("all", "insert"):
        out.write(insert_sql(args.table, args.dialect, args.rows))


if __name__ == "__main__":
    main()
