#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The exporter's bash completion typed at a real interactive bash through a pseudo-terminal.

Each case types a line with TABs and Enter; querysheet-export is a shell function there that
prints the arguments it was given, so a case checks what the completed line really passes.
    completion_test.py COMPLETION_FILE FIXED_DEFINITIONS_PATH
"""
import os
import pty
import select
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class Shell:
    def __init__(self, cwd):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cwd, "TERM": "dumb",
               "INPUTRC": "/dev/null", "LC_ALL": "C.UTF-8", "PS1": "$ "}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.serial = 0

    def read_until(self, marker, timeout=20):
        out = b""
        deadline = time.monotonic() + timeout
        while marker not in out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r from bash; it showed:\n%s" % (marker, out.decode(errors="replace")))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("bash ended:\n" + out.decode(errors="replace"))
                out += chunk
        return out

    def run(self, keys):
        """Types keys and Enter; returns what the command printed, None when it never ended
        (a quote left open, say: Ctrl+C then drops the line)."""
        self.serial += 1
        end = "END-%d" % self.serial
        # The marker is printed by a second command, so the echoed line never holds it whole.
        os.write(self.fd, keys.encode() + b"\n")
        os.write(self.fd, ("e=END-; echo \"${e}%d\"\n" % self.serial).encode())
        try:
            out = self.read_until(("\n" + end).encode(), timeout=10).decode(errors="replace")
        except AssertionError:
            self.serial += 1
            os.write(self.fd, b"\x03")
            os.write(self.fd, ("e=END-; echo \"${e}%d\"\n" % self.serial).encode())
            self.read_until(("\nEND-%d" % self.serial).encode())
            return None
        return [line[1:-1] for line in out.replace("\r", "").split("\n")
                if line.startswith("<") and line.endswith(">")]

    def setup(self, commands):
        self.run(commands)

    def close(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


def main():
    completion, fixed_path = sys.argv[1], sys.argv[2]
    if not os.path.isfile(BASH_COMPLETION):
        sys.exit("completion_test: %s is missing (package bash-completion)" % BASH_COMPLETION)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # A definitions file with CR LF lines, blanks around a name, a name repeated in another
        # case and a colon in a name; a folder and workbooks whose names hold blanks.
        with open(os.path.join(work, "my defs.ini"), "wb") as f:
            f.write(b"; demo\r\n[Demo SQLite]\r\nDriverID=SQLite\r\n[  Sales: north ]\r\n"
                    b"DriverID=PG\r\n[demo sqlite]\r\n")
        os.mkdir(os.path.join(work, "outdir"))
        open(os.path.join(work, "outdir", "inner file.xlsx"), "w").close()
        open(os.path.join(work, "my report.xlsx"), "w").close()
        open(os.path.join(work, "my notes.txt"), "w").close()
        # The same completion reading another fixed path: the one built in is a system file.
        fixed = os.path.join(work, "fixed", "FDConnectionDefs.ini")
        os.mkdir(os.path.dirname(fixed))
        with open(fixed, "w") as f:
            f.write("[Fixed One]\nDriverID=SQLite\n")
        with open(completion, encoding="utf-8") as f:
            text = f.read()
        if fixed_path not in text:
            sys.exit("completion_test: %s does not name %s" % (completion, fixed_path))
        moved = os.path.join(work, "completion-fixed")
        with open(moved, "w", encoding="utf-8") as f:
            f.write(text.replace(fixed_path, fixed))

        cases = [
            # (what is typed, the arguments the exporter gets)
            ("querysheet-export --definitions my\\ defs.ini --connection Dem\t",
             ["--definitions", "my defs.ini", "--connection", "Demo SQLite"]),
            ("querysheet-export --definitions 'my defs.ini' --connection \"Demo S\t",
             ["--definitions", "my defs.ini", "--connection", "Demo SQLite"]),
            ("querysheet-export --definitions=\"my defs.ini\" --connection=Dem\t",
             ["--definitions=my defs.ini", "--connection=Demo SQLite"]),
            ("querysheet-export --definitions my\\ defs.ini --connection Sal\t",
             ["--definitions", "my defs.ini", "--connection", "Sales: north"]),
            ("querysheet-export --out my\t", ["--out", "my report.xlsx"]),
            ("querysheet-export --out outd\tinn\t", ["--out", "outdir/inner file.xlsx"]),
            ("querysheet-export --sql-file my\\ n\t", ["--sql-file", "my notes.txt"]),
            ("querysheet-export --param-type from=da\t", ["--param-type", "from=date"]),
            ("querysheet-export --freeze-h\t", ["--freeze-header"]),
            # Without --definitions: the fixed path, as the exporter reads it.
            ("querysheet-export --connection Fix\t", ["--connection", "Fixed One"]),
        ]
        shell = Shell(work)
        try:
            shell.setup("source %s; source '%s'; querysheet-export() { printf '<%%s>\\n' \"$@\"; }"
                        % (BASH_COMPLETION, completion.replace("'", "'\\''")))
            for typed, expected in cases:
                if typed.endswith("--connection Fix\t"):
                    shell.setup("source completion-fixed")
                got = shell.run(typed)
                if got != expected:
                    failures.append("%r gave %r, expected %r" % (typed, got, expected))
        finally:
            shell.close()
    for failure in failures:
        print("completion_test: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("completion_test: %d cases ok" % len(cases))


if __name__ == "__main__":
    main()
