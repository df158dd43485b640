#!/usr/bin/env python3
"""The exit codes of zrtbench, zrtbench-fleet and zrtbench-healthcheck: each
program's table read from its --help, its man page and the README's one table,
and the three the same, code for code and word for word.

Usage: exit_codes_test.py SOURCE_DIR ZRTBENCH
"""

import os
import re
import subprocess
import sys
import unittest

SOURCE, ZRTBENCH = sys.argv[1], sys.argv[2]
PROGRAMS = {
    "zrtbench": ("docs/zrtbench.1", [ZRTBENCH]),
    "zrtbench-fleet": ("docs/zrtbench-fleet.1", [sys.executable, os.path.join(SOURCE, "tools", "zrtbench-fleet")]),
    "zrtbench-healthcheck": ("docs/zrtbench-healthcheck.8",
                             [sys.executable, os.path.join(SOURCE, "tools", "zrtbench-healthcheck")]),
}
CODE = r"[0-9]+(?:\+N)?"


def plain(text):
    """Words as a reader sees them: roff's escapes and markdown's backticks gone, blanks one space."""
    text = text.replace("\\-", "-").replace("\\(aq", "'").replace("`", "")
    return " ".join(text.split())


def help_table(text):
    """(code, meaning) from the lines after "Exit status:" up to a blank line;
    a line that does not begin with a code goes on the meaning before it."""
    lines = text.split("\n")
    if "Exit status:" not in lines:
        return []
    table = []
    for line in lines[lines.index("Exit status:") + 1:]:
        if not line.strip():
            break
        entry = re.match(r"^  (%s)\s+(.*)$" % CODE, line)
        if entry:
            table.append([entry.group(1), entry.group(2)])
        elif table:
            table[-1][1] += " " + line
    return [(code, plain(meaning)) for code, meaning in table]


def man_table(text):
    """(code, meaning) from the EXIT STATUS section: each .TP's .B code and the
    lines up to the next request."""
    section = re.search(r"^\.SH EXIT STATUS\n(.*?)(?=^\.SH |\Z)", text, re.S | re.M)
    if not section:
        return []
    table = []
    for entry in re.finditer(r"^\.TP\n\.B (%s)\n(.*?)(?=^\.(?:TP|PP|SH)\b|\Z)" % CODE, section.group(1), re.S | re.M):
        table.append((entry.group(1), plain(entry.group(2))))
    return table


def readme_tables(text):
    """{program: [(code, meaning)]} from the README's table headed "Code" and the programs."""
    rows = [line for line in text.split("\n") if line.startswith("|")]
    header = next((r for r in rows if plain(r.strip("|").split("|")[0]) == "Code"), None)
    if header is None:
        return {}
    columns = [plain(c) for c in header.strip("|").split("|")]
    tables = {name: [] for name in columns[1:]}
    for row in rows[rows.index(header) + 1:]:
        cells = [plain(c) for c in row.strip().strip("|").split("|")]
        if not re.fullmatch(CODE, cells[0]):
            continue
        for name, cell in zip(columns[1:], cells[1:]):
            if cell:
                tables[name].append((cells[0], cell))
    return tables


class ExitCodes(unittest.TestCase):
    def test_help_man_page_and_readme_agree(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
            from_readme = readme_tables(readme.read())
        for name, (page, command) in PROGRAMS.items():
            with self.subTest(program=name):
                done = subprocess.run(command + ["--help"], capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                from_help = help_table(done.stdout)
                with open(os.path.join(SOURCE, page), encoding="utf-8") as man:
                    from_man = man_table(man.read())
                # Every program has at least success, a bad command line and a failure found.
                self.assertTrue({"0", "2", "3"} <= {code for code, _ in from_help}, from_help)
                self.assertEqual(from_man, from_help, "%s: the man page's table against --help" % page)
                self.assertEqual(sorted(from_readme.get(name, [])), sorted(from_help),
                                 "README's column %s against --help" % name)

    def test_the_readers_see_a_changed_line(self):
        # The readers themselves: a table whose one meaning differs is told apart.
        help_text = "Usage: x\n\nExit status:\n  0  done\n  3  a check\n     failed\n\nMore.\n"
        man_text = ".SH EXIT STATUS\n.TP\n.B 0\ndone\n.TP\n.B 3\na check failed\n.PP\nMore.\n.SH SEE ALSO\n"
        self.assertEqual(help_table(help_text), [("0", "done"), ("3", "a check failed")])
        self.assertEqual(man_table(man_text), help_table(help_text))
        self.assertNotEqual(man_table(man_text.replace("a check failed", "a check \\-failed")), help_table(help_text))
        readme = "| Code | `a` | b |\n|---|---|---|\n| 0 | done | ok |\n| 3 | | `--x` failed |\n"
        self.assertEqual(readme_tables(readme), {"a": [("0", "done")], "b": [("0", "ok"), ("3", "--x failed")]})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
