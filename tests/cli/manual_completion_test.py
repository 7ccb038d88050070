#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual page and the shell completion of quorril-cli against the
program's own --help: every option it lists is documented and completed, and
the bash completion offers the right candidates on partial command lines.

Usage: manual_completion_test.py QUORRIL_CLI SOURCE_DIR MANUAL_PAGE|- [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CLI = SOURCE_DIR = MANUAL_PAGE = None
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def help_options():
    """The option names --help lists, e.g. {"-r", "--read-bits", ...}."""
    text = subprocess.run([CLI, "--help"], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in text.splitlines():
        m = re.match(r"^  (-[A-Za-z0-9]|--[A-Za-z0-9-]+)(?:,(--[A-Za-z0-9-]+))?(?=[ ,]|$)", line)
        if m:
            names.update(n for n in m.groups() if n)
    return names


class ManualPage(unittest.TestCase):
    def setUp(self):
        if MANUAL_PAGE == "-":
            self.skipTest("no manual page was made (help2man missing)")
        with open(MANUAL_PAGE) as f:
            self.page = f.read()

    def test_lists_every_option_of_the_help(self):
        options = self.page[self.page.index(".SH OPTIONS"):]
        options = options[:options.index("\n.SH ", 1)]
        documented = set(re.findall(r"\\fB((?:\\-){1,2}[A-Za-z0-9\\-]+)\\fR", options))
        documented = {name.replace("\\-", "-") for name in documented}
        self.assertEqual(help_options() - documented, set())

    def test_has_the_sections_a_reader_looks_for(self):
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                        "FILES", "SEE ALSO"]:
            self.assertRegex(self.page, r'\n\.SH "?%s"?\n' % section)

    def test_renders_without_warnings_and_has_a_name_line(self):
        r = subprocess.run(["man", "--warnings", "-l", MANUAL_PAGE], capture_output=True,
                           text=True, env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = subprocess.run(["lexgrog", MANUAL_PAGE], capture_output=True, text=True)
        self.assertIn('"quorril-cli - ', r.stdout)


class ManualExamples(unittest.TestCase):
    """The EXAMPLES of the manual page's source run as written: each
    `$ echo ... | quorril-cli ... | xxd -p` line prints the lines below it."""

    @staticmethod
    def transcripts():
        with open(os.path.join(SOURCE_DIR, "cli", "quorril-cli.h2m")) as f:
            page = f.read()
        examples = page[page.index("[=EXAMPLES]"):page.index("\n[FILES]")]
        for block in re.findall(r"\.nf\n\.RS\n(.*?)\n\.RE\n", examples, re.S):
            text = block.replace("\\-", "-").replace("\\e\n", "\\\n")
            command, output = None, []
            for line in text.splitlines() + ["$ "]:
                if line.startswith("$ "):
                    if command and command.startswith("echo "):
                        yield command, output
                    command, output = line[2:], []
                elif command is not None and (command.endswith("\\") or line.startswith("  ")) \
                        and not output:
                    command += "\n" + line
                else:
                    output.append(line)

    def test_each_piped_example_prints_what_the_page_says(self):
        cases = list(self.transcripts())
        self.assertGreaterEqual(len(cases), 8)
        env = dict(os.environ, PATH=os.path.dirname(CLI) + os.pathsep + os.environ["PATH"])
        for command, output in cases:
            with self.subTest(command=command):
                r = subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True,
                                   text=True, env=env, timeout=30)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout.splitlines(), output)


class BashCompletion(unittest.TestCase):
    SCRIPT = "cli/completion/quorril-cli.bash"
    # The completion function run as bash runs it for a command line whose
    # last word is being completed: the words as readline splits them.
    HARNESS = r'''
source "$1"; source "$2"; shift 2
COMP_LINE="$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_POINT=${#COMP_LINE}
_quorril_cli quorril-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''

    def setUp(self):
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("bash-completion is not installed")
        self._dir = tempfile.TemporaryDirectory()
        for name in ["input.raw", "other.bin"]:
            open(os.path.join(self._dir.name, name), "w").close()
        os.mkdir(os.path.join(self._dir.name, "inner"))

    def tearDown(self):
        self._dir.cleanup()

    def complete(self, line):
        words = re.findall(r"=|[^\s=]+", line) + ([""] if line.endswith((" ", "=")) else [])
        r = subprocess.run(["bash", "-c", self.HARNESS, "bash", BASH_COMPLETION,
                            os.path.join(SOURCE_DIR, self.SCRIPT), line] + words,
                           cwd=self._dir.name, capture_output=True, text=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return {c for c in r.stdout.splitlines() if c}

    def test_candidates(self):
        widths = {str(w) for w in range(1, 33)}
        cases = [
            ("quorril-cli -", help_options()),
            ("quorril-cli --b", {"--bit-order"}),
            ("quorril-cli --q", {"--quiet"}),
            ("quorril-cli -o ", {"and", "or", "xor"}),
            ("quorril-cli -r 4 --op x", {"xor"}),
            ("quorril-cli -p ", {"0", "1", "sign"}),
            ("quorril-cli --bit-order ", {"msb", "lsb"}),
            ("quorril-cli --unit-order l", {"little"}),
            ("quorril-cli --unit-order ", {"big", "little", "native"}),
            ("quorril-cli --unit-order=n", {"native"}),
            ("quorril-cli -r ", widths),
            ("quorril-cli -w 3", {"3", "30", "31", "32"}),
            ("quorril-cli --read-bits=1", {"1"} | {str(w) for w in range(10, 20)}),
            ("quorril-cli --write-bits=", widths),
            ("quorril-cli --skip ", set()),
            ("quorril-cli -m ", set()),
            ("quorril-cli --format mipi-raw1", {"mipi-raw10", "mipi-raw12", "mipi-raw14"}),
            ("quorril-cli --format=p01", {"p010", "p012", "p016"}),
            ("quorril-cli --input-order l", {"little16", "little32"}),
            ("quorril-cli --fields ", set()),
            ("quorril-cli --pa", {"--pack", "--pad"}),
            ("quorril-cli --st", {"--strict"}),
            ("quorril-cli -r 12 in", {"input.raw", "inner"}),
            ("quorril-cli -r 12 input.raw o", {"other.bin"}),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)


class ZshCompletion(unittest.TestCase):
    SCRIPT = "cli/completion/_quorril-cli"

    def setUp(self):
        with open(os.path.join(SOURCE_DIR, self.SCRIPT)) as f:
            self.script = f.read()

    def test_completes_every_option_of_the_help(self):
        named = set(re.findall(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)(?=[+=,\[}])", self.script))
        self.assertEqual(named, help_options())

    def test_values_of_the_named_options(self):
        for option, values in [("--op", "(and or xor)"), ("--pad", "(0 1 sign)"),
                               ("--bit-order", "(msb lsb)"), ("--unit-order", "(big little native)"),
                               ("--read-bits", "(${widths[*]})"),
                               ("--write-bits", "(${widths[*]})")]:
            with self.subTest(option=option):
                line = next(l for l in self.script.splitlines() if option + "=" in l)
                self.assertTrue(line.rstrip(" \\'\"").endswith(values), line)
        self.assertIn("widths=({1..32})", self.script)

    def test_parses(self):
        if not shutil.which("zsh"):
            self.skipTest("zsh is not installed")
        r = subprocess.run(["zsh", "-n", os.path.join(SOURCE_DIR, self.SCRIPT)],
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""))


if __name__ == "__main__":
    CLI, SOURCE_DIR, MANUAL_PAGE = (os.path.abspath(a) if a != "-" else a for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
