#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The command-line examples of README.md and docs/*.md run as written.

In every ```sh block, each line (with its continuation lines) of the form
`echo HEX | xxd -r -p | quorril-cli ... | xxd -p  # RESULT` is run and must
print RESULT; such a line without a `# RESULT` comment is an error, as an
example nobody checks. A `quorril-cli --layout ...  # LINE` line must print
LINE. A block whose first line starts with "$ " is a transcript: each
command runs (standard error with standard output) and must print the
lines below it, up to the next "$ ". The commands of one page run in one
folder of their own, in order, so that a transcript may make a file that a
later one reads.

    docs_examples_test.py QUORRIL_CLI SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

PIPED = re.compile(r"^echo [0-9a-fA-F ]+ \| xxd -r -p \| quorril-cli .*\| xxd -p$")
BLOCK = re.compile(r"^```([a-z]*)\n(.*?)^```", re.S | re.M)


def logical_lines(block):
    """The block's lines, a line ending in a backslash joined to the next."""
    lines, pending = [], ""
    for line in block.splitlines():
        if line.endswith("\\"):
            pending += line[:-1].rstrip() + " "
            continue
        lines.append(pending + line.strip() if pending else line)
        pending = ""
    return lines


def split_comment(line):
    """(command, expected) for `COMMAND  # EXPECTED`, expected None without
    a comment."""
    at = line.find(" # ")
    if at == -1:
        return line.strip(), None
    return line[:at].strip(), line[at + 3:].strip()


def run(command, folder, env):
    r = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=folder, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return r.returncode, r.stdout.decode()


def check_page(path, env, failures):
    """Runs the page's examples; returns how many it checked."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    name = os.path.relpath(path, sys.argv[2])
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        for language, block in BLOCK.findall(text):
            if language == "sh":
                for line in logical_lines(block):
                    command, expected = split_comment(line)
                    piped = PIPED.match(command)
                    if not piped and not command.startswith("quorril-cli --layout "):
                        continue
                    if expected is None:
                        if piped:
                            failures.append(f"{name}: no checked result (# ...): {command}")
                        continue
                    code, out = run(command, folder, env)
                    checked += 1
                    if code != 0 or out.strip() != expected:
                        failures.append(f"{name}: {command}\n  expected {expected!r}, "
                                        f"exit {code}, printed {out.strip()!r}")
            elif block.startswith("$ "):
                steps = re.split(r"^\$ ", block, flags=re.M)[1:]
                for step in steps:
                    command, _, expected = step.partition("\n")
                    # The exit code is part of what a transcript shows.
                    code, out = run(command, folder, env)
                    checked += 1
                    got = [l.rstrip() for l in out.splitlines()]
                    want = [l.rstrip() for l in expected.splitlines()]
                    if got != want:
                        failures.append(f"{name}: $ {command}\n  expected:\n    "
                                        + "\n    ".join(want) + "\n  printed:\n    "
                                        + "\n    ".join(got))
    return checked


def main():
    cli, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    env = dict(os.environ, PATH=os.path.dirname(cli) + os.pathsep + os.environ["PATH"],
               LC_ALL="C")
    pages = [os.path.join(source, "README.md")] + sorted(
        glob.glob(os.path.join(source, "docs", "*.md")))
    failures, counts = [], {}
    for page in pages:
        counts[os.path.relpath(page, source)] = check_page(page, env, failures)
    for page, count in counts.items():
        if count:
            print(f"{page}: {count} examples checked")
    # The pages that hold the recipes must still be found to hold them.
    for page, least in (("README.md", 4), ("docs/command-line.md", 15)):
        if counts.get(page, 0) < least:
            failures.append(f"{page}: {counts.get(page, 0)} examples found, expected {least} "
                            "or more")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
