#!/usr/bin/env python3
"""The tables of bad input in docs/bad-input.md, checked against the programs and tesk-scene: each row whose
input this test knows how to make is made (for the programs in a copy of the torus scene, where
tesk_env runs headless), and what it prints must end with the row's message and its status be 1.
A row the test knows that the tables no longer have fails the test, so the two stay together.

    readme_messages.py docs/bad-input.md BUILD_BIN_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import struct
import tempfile
import zlib


def table_rows(text, heading):
    """The rows of the table under heading: input cell -> result cell."""
    section = text[text.index(heading):]
    # To the next heading, or the end of the file.
    following = [at for at in (section.find("\n## ", 1), section.find("\n### ", 1)) if at >= 0]
    section = section[:min(following)] if following else section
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


# Each input the test makes: the start of its cell in the table, and how to make it in the scene.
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


# Rows whose message is on standard error: the start of the input cell, how to make it in the
# scene, the settings, where standard output goes (None: a pipe) and the exit status.
STDERR_CASES = [
    ("standard output `/dev/full`", lambda d: None, {}, "/dev/full", 1),
    ("`TESK_THREADS=\" 5\"`", lambda d: None, {"TESK_THREADS": " 5"}, None, 0),
    ("a palette file of 769 bytes", lambda d: open(os.path.join(d, "gold.pal"), "ab").write(b"\0"), {}, None, 0),
]


PLY_HEADER = ("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
              "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n")
TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def black_png(width, height):
    """A black grey-scale PNG: rows of zeros compress to almost nothing, so a huge one stays small."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = zlib.compress(bytes(width + 1) * height, 9)
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", rows) + chunk(b"IEND", b"")


# Rows of the table of bad input to tesk-scene: the start of the input cell, which of the row's
# quoted messages is meant, and the arguments of a tesk-scene run in a scratch folder that make
# it (files made first: name -> "fifo", "folder", "/dev/zero" or the content). The message must
# be on standard error, after the file's name.
# One row of 8 pixels whose run length is 0: a decoder of HDR loops on it for ever.
ZERO_RUN_HDR = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n\x02\x02\x00\x08"
# A 24-bit BMP header claiming -2 x 1 pixels, and the row.
BACKWARDS_BMP = (b"BM" + struct.pack("<IIII", 62, 0, 54, 40) + struct.pack("<iiHH", -2, 1, 1, 24) + bytes(24)
                 + bytes(8))

SCENE_CASES = [
    ("a PLY face corner of 2000000", 0, {"bad.ply": PLY_HEADER + "3 0 1 2000000\n"}, ["mesh", "bad.ply", "out.3dg"]),
    ("a PLY face corner of 2000000", 1, {"bad.obj": TRIANGLE.replace("f 1 2 3", "f 1 2 9")},
     ["mesh", "bad.obj", "out.3dg"]),
    ("a coordinate `nan`", 0, {"nan.obj": TRIANGLE.replace("v 0 0 0", "v nan 0 0")}, ["mesh", "nan.obj", "out.3dg"]),
    ("an output name of 300 characters", 0, {"in.obj": TRIANGLE}, ["mesh", "in.obj", "a" * 300 + ".3dg"]),
    ("an output name of 300 characters", 1, {"in.obj": TRIANGLE, "loop": "loop"}, ["mesh", "in.obj", "loop/out.3dg"]),
    ("a PNG of 8200 x 8200 black pixels", 0, {"big.png": black_png(8200, 8200)},
     ["picture", "big.png", "out.pic", "--palette", "gold"]),
    ("a FIFO, `/dev/zero` or a folder as the mesh", 0, {"fifo.obj": "fifo"}, ["mesh", "fifo.obj", "out.3dg"]),
    ("a FIFO, `/dev/zero` or a folder as the mesh", 0, {"zero.obj": "/dev/zero"}, ["mesh", "zero.obj", "out.3dg"]),
    ("a FIFO, `/dev/zero` or a folder as the mesh", 1, {"dir.obj": "folder"}, ["mesh", "dir.obj", "out.3dg"]),
    ("a PLY header cut short", 0, {"spins.ply": "ply\nformat ascii 1.0\n"}, ["mesh", "spins.ply", "out.3dg"]),
    ("a Radiance HDR of 49 bytes", 0, {"zero.png": ZERO_RUN_HDR}, ["picture", "zero.png", "out.pic", "--palette", "gold"]),
    ("a GIF of 0 x 1 pixels", 0, {"narrow.gif": b"GIF89a\0\0\1\0\0\0\0;"},
     ["picture", "narrow.gif", "out.pic", "--palette", "gold"]),
    ("a GIF of 0 x 1 pixels", 1, {"backwards.bmp": BACKWARDS_BMP}, ["picture", "backwards.bmp", "out.pic", "--palette", "gold"]),
]


def make_files(folder, files):
    for name, what in files.items():
        path = os.path.join(folder, name)
        if what == "fifo":
            os.mkfifo(path)
        elif what == "folder":
            os.mkdir(path)
        elif what == "/dev/zero" or what == name:  # a link: to the device, or to itself (a loop)
            os.symlink(what, path)
        else:
            open(path, "wb").write(what if isinstance(what, bytes) else what.encode())


def check_scene_rows(rows, bin_dir):
    failures = 0
    for start, which, files, args in SCENE_CASES:
        found = [cell for cell in rows if cell.startswith(start)]
        if len(found) != 1:
            print("the tesk-scene table has no row (or more than one) starting %r" % start)
            failures += 1
            continue
        message = re.findall(r"`([^`]+)`", rows[found[0]])[which]
        with tempfile.TemporaryDirectory() as scratch:
            make_files(scratch, files)
            run = subprocess.run([os.path.join(bin_dir, "tesk-scene")] + args, cwd=scratch, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            err = run.stderr.decode("utf-8", "replace")
            # A quoted piece in parentheses is the end of a message the row shares with the one before.
            ending = message if message.startswith("(") else ": " + message
            if run.returncode == 1 and err.rstrip("\n").endswith(ending):
                print("ok: tesk-scene %s -> %s" % (start, message))
            else:
                failures += 1
                print("the row %r says %r; tesk-scene printed %r, exit status %d" % (start, message, err, run.returncode))
    return failures


def main():
    readme, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    root = os.path.dirname(os.path.dirname(os.path.abspath(readme)))  # the file is in docs/
    text = open(readme, encoding="utf-8").read()
    rows = table_rows(text, "## Bad input, tried")
    failures = 0
    for start, make in CASES.items():
        found = [cell for cell in rows if cell.startswith(start)]
        if len(found) != 1:
            print("the table has no row (or more than one) starting %r" % start)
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
                print("the row %r says %r; tesk_env printed %r, exit status %d" % (start, message, out, run.returncode))
    for start, make, settings, out_path, status in STDERR_CASES:
        found = [cell for cell in rows if cell.startswith(start)]
        if len(found) != 1:
            print("the table has no row (or more than one) starting %r" % start)
            failures += 1
            continue
        message = re.search(r"`([^`]+)`", rows[found[0]][rows[found[0]].index("`"):]).group(1)
        with tempfile.TemporaryDirectory() as scratch:
            scene = os.path.join(scratch, "torus")
            shutil.copytree(os.path.join(root, "scenes", "torus"), scene)
            make(scene)
            env = {k: v for k, v in os.environ.items() if not k.startswith("TESK_")}
            env.update(TESK_VIDEO="headless", TESK_KEYS="a", **settings)
            out = open(out_path, "wb") if out_path else subprocess.PIPE
            run = subprocess.run([os.path.join(bin_dir, "tesk_env")], cwd=scene, env=env, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.PIPE, timeout=60)
            err = run.stderr.decode("utf-8", "replace")
            if run.returncode == status and message in err:
                print("ok: %s -> %s" % (start, message))
            else:
                failures += 1
                print("the row %r says %r; tesk_env said %r, exit status %d" % (start, message, err, run.returncode))
    if os.path.exists(os.path.join(bin_dir, "tesk-scene")):
        failures += check_scene_rows(table_rows(text, "## Bad input to `tesk-scene`, tried"), bin_dir)
    sys.exit(1 if failures else 0)


main()
