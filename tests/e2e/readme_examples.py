#!/usr/bin/env python3
"""The examples of the README and the manual, run as written: every fenced block marked with
<!-- run --> just before it. Each line starting with "$ " is run with bash (standard error joined to standard output) in a
scratch folder that holds the build's bin folder as build/bin and a copy of the bundled scenes as
scenes, so that what the commands write stays out of the checkout. The lines after a command are
what it must print: "..." stands for any lines, a line ending in "..." for any line that begins
as it does (a size that depends on a library's version), and in a line that says "per second"
the numbers may differ (a measured rate).

    readme_examples.py SOURCE_DIR BUILD_BIN_DIR DOCUMENT...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def marked_blocks(text):
    """(line number, lines) of every fenced block the marker precedes."""
    lines = text.split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == "<!-- run -->":
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            if j >= len(lines) or not lines[j].strip().startswith("```"):
                raise SystemExit("README line %d: <!-- run --> is not followed by a fenced block" % (i + 1))
            indent = len(lines[j]) - len(lines[j].lstrip())
            k = j + 1
            body = []
            while k < len(lines) and lines[k].strip() != "```":
                body.append(lines[k][indent:])
                k += 1
            blocks.append((j + 1, body))
            i = k
        i += 1
    return blocks


def line_matches(want, got):
    if want == got:
        return True
    if want.endswith("...") and want != "...":
        return got.startswith(want[:-3])
    if "per second" in want:
        pattern = re.escape(want)
        pattern = re.sub(r"\d+(\\\.\d+)?", r"\\d+(\\.\\d+)?", pattern)
        return re.fullmatch(pattern, got) is not None
    return False


def output_matches(want, got):
    """Whether the lines got are the lines want, "..." standing for any lines."""
    if not want:
        return not got
    if want[0] == "...":
        return any(output_matches(want[1:], got[k:]) for k in range(len(got) + 1))
    return bool(got) and line_matches(want[0], got[0]) and output_matches(want[1:], got[1:])


def main():
    root, bin_dir, documents = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    failures = 0
    runnable = 0
    for document in documents:
        name = os.path.relpath(document, root)
        blocks = marked_blocks(open(document, encoding="utf-8").read())
        runnable += len(blocks)
        for start, body in blocks:
            failures += run_block(name, start, body, root, bin_dir)
    if not runnable:
        raise SystemExit("no block of %s is marked <!-- run -->" % ", ".join(documents))
    sys.exit(1 if failures else 0)


def run_block(name, start, body, root, bin_dir):
    """Runs one block's commands in a scratch folder; the count of those that printed otherwise."""
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, "build"))
        os.symlink(bin_dir, os.path.join(scratch, "build", "bin"))
        shutil.copytree(os.path.join(root, "scenes"), os.path.join(scratch, "scenes"))
        k = 0
        while k < len(body):
            if not body[k].startswith("$ "):
                raise SystemExit("%s line %d: expected a command" % (name, start + k + 1))
            command = body[k][2:]
            k += 1
            expected = []
            while k < len(body) and not body[k].startswith("$ "):
                expected.append(body[k])
                k += 1
            env = {key: value for key, value in os.environ.items() if not key.startswith("TESK_")}
            env["TESK_VIDEO"] = "headless"
            run = subprocess.run(["bash", "-c", command + " 2>&1"], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, timeout=300)
            got = run.stdout.decode("utf-8", "replace").rstrip("\n").split("\n") if run.stdout else []
            if output_matches(expected, got):
                print("ok: " + command)
            else:
                failures += 1
                print("%s line %d: %s\n  it says:\n    %s\n  it printed:\n    %s" %
                      (name, start, command, "\n    ".join(expected), "\n    ".join(got)))
    return failures


main()
