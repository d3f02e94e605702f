# SPDX-License-Identifier: Apache-2.0
"""Writes QuerySheet's demo data into a folder.

    make_demo_data.py OUTDIR

OUTDIR/demo.db             SQLite database with the `employees` table (300 rows)
OUTDIR/FDConnectionDefs.ini connection definitions for the demo file and the
                           Firebird and PostgreSQL test servers

Passwords are never written into this program: the server definitions get a
Password line only when the test servers' settings file exists (the one that
scripts/start-test-servers.sh keeps), and the INI file is then readable by its
owner only. Both files are written beside their target and renamed into place,
so an interrupted run leaves any earlier file as it was.
"""

import os
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402

DEMO_TABLE = "employees"
DEMO_ROWS = 300
DEFAULT_SERVERS_ENV = "/var/lib/querysheet-test/servers.env"


def read_servers_env():
    """The test servers' settings as a dict; empty when the file is absent."""
    path = os.environ.get("QS_TEST_SERVERS_ENV") or DEFAULT_SERVERS_ENV
    settings = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#") or "=" not in line:
                    continue
                key, value = line.split("=", 1)
                settings[key.strip()] = value.strip().strip("'\"")
    except FileNotFoundError:
        pass
    except PermissionError:
        print(f"make-demo-data: cannot read {path}; server definitions get no password",
              file=sys.stderr)
    return settings


def write_database(outdir):
    target = os.path.join(outdir, "demo.db")
    fd, tmp = tempfile.mkstemp(prefix=".demo.db.", dir=outdir)
    os.close(fd)
    try:
        con = sqlite3.connect(tmp)
        try:
            con.executescript(
                "BEGIN;\n"
                + demo_data.create_table_sql(DEMO_TABLE, "sqlite")
                + demo_data.insert_sql(DEMO_TABLE, "sqlite", DEMO_ROWS)
                + "COMMIT;\n")
        finally:
            con.close()
        os.chmod(tmp, 0o644)
        os.replace(tmp, target)
    except BaseException:
        os.unlink(tmp)
        raise
    return target


def write_ini(outdir, database):
    env = read_servers_env()
    fb_password = env.get("QS_FB_PASSWORD", "")
    pg_password = env.get("QS_PG_PASSWORD", "")

    # Sections deliberately out of sorted order: the connection list sorts them.
    sections = [
        ("PostgreSQL test", [
            ("DriverID", "PG"),
            ("Server", env.get("QS_PG_HOST", "127.0.0.1")),
            ("Port", env.get("QS_PG_PORT", "5432")),
            ("Database", env.get("QS_PG_DATABASE", "querysheet_test")),
            ("User_Name", env.get("QS_PG_USER", "querysheet")),
            ("Password", pg_password),
        ]),
        ("Demo SQLite", [
            ("DriverID", "SQLite"),
            ("Database", database),
        ]),
        ("Firebird test", [
            ("DriverID", "FB"),
            ("Server", env.get("QS_FB_HOST", "127.0.0.1")),
            ("Port", env.get("QS_FB_PORT", "3050")),
            ("Database", env.get("QS_FB_DATABASE",
                                 "/var/lib/firebird/3.0/data/querysheet_test.fdb")),
            ("User_Name", env.get("QS_FB_USER", "SYSDBA")),
            ("Password", fb_password),
            ("CharacterSet", "UTF8"),
        ]),
    ]
    lines = []
    for name, keys in sections:
        lines.append(f"[{name}]")
        for key, value in keys:
            if key == "Password" and not value:
                continue
            lines.append(f"{key}={value}")
        lines.append("")
    text = "\n".join(lines)

    target = os.path.join(outdir, "FDConnectionDefs.ini")
    holds_password = bool(fb_password or pg_password)
    fd, tmp = tempfile.mkstemp(prefix=".FDConnectionDefs.ini.", dir=outdir)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.chmod(tmp, 0o600 if holds_password else 0o644)
        os.replace(tmp, target)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
    return target, holds_password


def main(argv):
    if len(argv) != 2:
        print(f"usage: {os.path.basename(argv[0])} OUTDIR", file=sys.stderr)
        return 2
    outdir = os.path.abspath(argv[1])
    try:
        os.makedirs(outdir, exist_ok=True)
        database = write_database(outdir)
        ini, holds_password = write_ini(outdir, database)
    except (OSError, sqlite3.Error) as e:
        print(f"make-demo-data: cannot write into {outdir}: {e}", file=sys.stderr)
        return 1
    print(f"make-demo-data: {database} ({DEMO_ROWS} rows in {DEMO_TABLE})")
    print(f"make-demo-data: {ini}"
          + (" (holds passwords, mode 0600)" if holds_password else " (no passwords)"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
