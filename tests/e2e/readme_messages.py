#!/usr/bin/env python3
"""The README's tables of bad input, checked against the programs and tesk-scene: each row whose
input this test knows how to make is made (for the programs in a copy of the torus scene, where
tesk_env runs headless), and what it prints must end with the row's message and its status be 1.
A row the test knows that the README no longer has fails the test, so the two stay together.

    readme_messages.py README.md BUILD_BIN_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def table_rows(text, heading):
    """The rows of the README's table under heading: input cell -> result cell."""
    section = text[text.index(heading):]
    section = section[:section.index("\n### ", 1)]
    rows = {}
    for line in section.split("\n"):
        if line.startswith("| ") and not line.startswith("| input"):
            cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
            if len(cells) == 2:
                rows[cells[0]] = cells[1]
    return rows


def replace_line(path, number, text):
    lines = open(path, "rb").read().split(b"\n")
    lines[number] = text
    open(path, "wb").write(b"\n".join(lines))


def make_folder(path):
    os.remove(path)
    os.mkdir(path)


# Each input the test makes: the start of its README cell, and how to make it in the scene.
CASES = {
    "a coordinate `nan`": lambda d: replace_line(os.path.join(d, "torus.3dg"), 2, b"nan 0 0"),
    "a coordinate finite in the file but not after scaling": lambda d: replace_line(os.path.join(d, "torus.3dg"), 2,
                                                                                    b"1e306 0 0"),
    "a face corner index outside the vertex list": lambda d: replace_line(os.path.join(d, "torus.3dg"), 482,
                                                                          b"3 0 1 99999 0"),
    "a corner count of 4": lambda d: replace_line(os.path.join(d, "torus.3dg"), 482, b"4 0 1 2 3 0"),
    "`phong.cfg` with no line ends at all": lambda d: open(os.path.join(d, "phong.cfg"), "wb").write(
        b"3DG1 torus.3dg gradient.pic gold.pal"),
    "the picture or the palette named as a folder": lambda d: make_folder(os.path.join(d, "gradient.pic")),
    "a folder named as `phong.cfg` or as the object file": lambda d: make_folder(os.path.join(d, "phong.cfg")),
    "`phong.cfg` as a FIFO": lambda d: (os.remove(os.path.join(d, "phong.cfg")), os.mkfifo(os.path.join(d, "phong.cfg"))),
    "the object file as a FIFO": lambda d: (os.remove(os.path.join(d, "torus.3dg")), os.mkfifo(os.path.join(d, "torus.3dg"))),
    "the picture or the palette as a FIFO": lambda d: (os.remove(os.path.join(d, "gradient.pic")),
                                                       os.mkfifo(os.path.join(d, "gradient.pic"))),
    "a vertex count or index beyond 32 bits": lambda d: replace_line(os.path.join(d, "torus.3dg"), 1, b"-5"),
    "a face or vertex record cut short": lambda d: open(os.path.join(d, "torus.3dg"), "wb").write(b"3DG1\n480\n0.729594 0"),
    "a NUL byte inside a number of the object file": lambda d: replace_line(os.path.join(d, "torus.3dg"), 2,
                                                                            b"0.72\x009594 0 0"),
    "a number of more than 4096 characters": lambda d: replace_line(os.path.join(d, "torus.3dg"), 2,
                                                                    b"0." + b"5" * 5000 + b" 0 0"),
}


# Rows of the table of bad input to tesk-scene: the start of the input cell, which of the row's
# quoted messages is meant, and the arguments of a tesk-scene run in a scratch folder that make
# it (files made first: name -> "fifo", "folder" or the text). The message must be on standard
# error, after the file's name.
SCENE_CASES = [
    ("a coordinate `nan`", 0, {"nan.obj": "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}, ["mesh", "nan.obj", "out.3dg"]),
    ("a FIFO, `/dev/zero` or a folder as the mesh", 0, {"fifo.obj": "fifo"}, ["mesh", "fifo.obj", "out.3dg"]),
    ("a FIFO, `/dev/zero` or a folder as the mesh", 1, {"dir.obj": "folder"}, ["mesh", "dir.obj", "out.3dg"]),
]


def make_files(folder, files):
    for name, what in files.items():
        path = os.path.join(folder, name)
        if what == "fifo":
            os.mkfifo(path)
        elif what == "folder":
            os.mkdir(path)
        else:
            open(path, "w").write(what)


def check_scene_rows(rows, bin_dir):
    failures = 0
    for start, which, files, args in SCENE_CASES:
        found = [cell for cell in rows if cell.startswith(start)]
        if len(found) != 1:
            print("the README's tesk-scene table has no row (or more than one) starting %r" % start)
            failures += 1
            continue
        message = re.findall(r"`([^`]+)`", rows[found[0]])[which]
        with tempfile.TemporaryDirectory() as scratch:
            make_files(scratch, files)
            run = subprocess.run([os.path.join(bin_dir, "tesk-scene")] + args, cwd=scratch, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            err = run.stderr.decode("utf-8", "replace")
            if run.returncode == 1 and err.rstrip("\n").endswith(": " + message):
                print("ok: tesk-scene %s -> %s" % (start, message))
            else:
                failures += 1
                print("README row %r says %r; tesk-scene printed %r, exit status %d" % (start, message, err, run.returncode))
    return failures


def main():
    readme, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    root = os.path.dirname(os.path.abspath(readme))
    text = open(readme, encoding="utf-8").read()
    rows = table_rows(text, "### Bad input, tried")
    failures = 0
    for start, make in CASES.items():
        found = [cell for cell in rows if cell.startswith(start)]
        if len(found) != 1:
            print("the README's table has no row (or more than one) starting %r" % start)
            failures += 1
            continue
        # The row's first message: the first quoted text of its result.
        message = re.search(r"`([^`]+)`", rows[found[0]]).group(1)
        with tempfile.TemporaryDirectory() as scratch:
            scene = os.path.join(scratch, "torus")
            shutil.copytree(os.path.join(root, "scenes", "torus"), scene)
            make(scene)
            env = {k: v for k, v in os.environ.items() if not k.startswith("TESK_")}
            env.update(TESK_VIDEO="headless", TESK_KEYS="a")
            run = subprocess.run([os.path.join(bin_dir, "tesk_env")], cwd=scene, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            out = run.stdout.decode("latin-1")
            if run.returncode == 1 and out.rstrip("\n").endswith(message):
                print("ok: %s -> %s" % (start, message))
            else:
                failures += 1
                print("README row %r says %r; tesk_env printed %r, exit status %d" % (start, message, out, run.returncode))
    if os.path.exists(os.path.join(bin_dir, "tesk-scene")):
        failures += check_scene_rows(table_rows(text, "### Bad input to `tesk-scene`, tried"), bin_dir)
    sys.exit(1 if failures else 0)


main()
