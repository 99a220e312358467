#!/usr/bin/env python3
"""Runs every program headless on a table of scenes and compares every captured frame and
the palette, pixel by pixel, with the reference model.

    compare_frames.py BIN_DIR [--jobs N] [--case TEXT] [--keep DIR]

BIN_DIR holds the built programs. --case runs only the cases whose name contains TEXT; --keep
leaves the scene folders and captures in DIR for a closer look. Exits 1 when any frame differs.
"""

import argparse
import concurrent.futures
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tesk_model  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_SECONDS = 120
SHOWN_PIXELS = 8  # differing pixels listed per frame


# ---------------------------------------------------------------------------------------------
# Reading the captures

def read_indexed_png(path):
    """Returns (width, height, pixels, palette) of an 8-bit indexed PNG; palette is a list of
    8-bit (red, green, blue)."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, plte, header = 8, bytearray(), b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            plte = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(path + ": no IHDR chunk")
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 3, 0):
        raise ValueError(path + ": not an 8-bit indexed, non-interlaced PNG")
    raw = zlib.decompress(bytes(idat))
    pixels = bytearray()
    previous = bytearray(width)
    for row in range(height):
        start = row * (width + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width if kind else 0):
            a = line[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + predictor) & 255
            elif kind != 0:
                raise ValueError("%s: unknown filter type %d in row %d" % (path, kind, row))
        pixels += line
        previous = line
    palette = [tuple(plte[3 * i:3 * i + 3]) for i in range(len(plte) // 3)]
    return width, height, bytes(pixels), palette


def captured_frames(folder):
    frames = []
    while True:
        path = os.path.join(folder, "%06d.png" % (len(frames) + 1))
        if not os.path.exists(path):
            return frames
        frames.append(read_indexed_png(path))


def expand6(c):
    return (c << 2) | (c >> 4)


# ---------------------------------------------------------------------------------------------
# Meshes and scene files

def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def wound_inwards(points, triangles, inside_of):
    """Orders every triangle so that (P2 - P1) x (P2 - P3) points into the solid: the faces
    towards the eye then run counter-clockwise on the screen and are drawn."""
    result = []
    for i, j, k in triangles:
        p1, p2, p3 = points[i], points[j], points[k]
        normal = cross(sub(p2, p1), sub(p2, p3))
        centre = tuple((p1[n] + p2[n] + p3[n]) / 3 for n in range(3))
        result.append((i, j, k) if dot(normal, sub(inside_of(centre), centre)) > 0 else (i, k, j))
    return result


def torus(ring, tube, around, across):
    """A closed torus in the x-y plane about the z axis: around x across vertices."""
    points = []
    for a in range(around):
        u = 2 * math.pi * a / around
        for b in range(across):
            v = 2 * math.pi * b / across
            points.append(((ring + tube * math.cos(v)) * math.cos(u), (ring + tube * math.cos(v)) * math.sin(u),
                           tube * math.sin(v)))
    triangles = []
    for a in range(around):
        for b in range(across):
            p, q = a * across + b, ((a + 1) % around) * across + b
            p2, q2 = a * across + (b + 1) % across, ((a + 1) % around) * across + (b + 1) % across
            triangles += [(p, q, q2), (p, q2, p2)]

    def tube_centre(c):
        d = math.hypot(c[0], c[1])
        return (ring * c[0] / d, ring * c[1] / d, 0.0)

    return points, wound_inwards(points, triangles, tube_centre)


def icosphere(radius, level):
    t = (1 + math.sqrt(5)) / 2
    points = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
              (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    triangles = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
                 (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
                 (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(level):
        middle = {}

        def mid(i, j):
            key = (min(i, j), max(i, j))
            if key not in middle:
                middle[key] = len(points)
                points.append(tuple((points[i][n] + points[j][n]) / 2 for n in range(3)))
            return middle[key]

        finer = []
        for i, j, k in triangles:
            a, b, c = mid(i, j), mid(j, k), mid(k, i)
            finer += [(i, a, c), (j, b, a), (k, c, b), (a, b, c)]
        triangles = finer
    points = [tuple(radius * c / math.sqrt(dot(p, p)) for c in p) for p in points]
    return points, wound_inwards(points, triangles, lambda c: (0.0, 0.0, 0.0))


def plate(left, right, top, bottom, cells):
    """A flat grid in the plane z = 0, facing the eye at rest."""
    points = [(left + (right - left) * i / cells, top + (bottom - top) * j / cells, 0.0)
              for j in range(cells + 1) for i in range(cells + 1)]
    triangles = []
    for j in range(cells):
        for i in range(cells):
            p, q = j * (cells + 1) + i, (j + 1) * (cells + 1) + i
            triangles += [(p, p + 1, q + 1), (p, q + 1, q)]
    return points, wound_inwards(points, triangles, lambda c: (c[0], c[1], c[2] + 1))


def filled_to(points, triangles, face_count):
    """The mesh with its faces listed twice and then faces of one repeated corner (which no
    stage draws) up to face_count, for a scene at the capacity limits."""
    faces = list(triangles) + list(triangles)
    faces += [(n % len(points),) * 3 for n in range(face_count - len(faces))]
    return points, faces[:face_count]


def object_3dg1(points, triangles):
    lines = ["3DG1", str(len(points))]
    lines += ["%.6f %.6f %.6f" % p for p in points]
    lines += ["3 %d %d %d 7" % t for t in triangles]
    return "\n".join(lines) + "\n"


def object_raw(points, triangles):
    """The same mesh in the raw format, scaled so that it loads at the size of the 3DG1 one; the
    second and third corners are listed crosswise, as the raw reader stores them."""
    scale = 512 / 1000

    def corner(i):
        return "%.6f %.6f %.6f" % tuple(c * scale for c in points[i])

    return "".join("%s  %s  %s\n" % (corner(i), corner(k), corner(j)) for i, j, k in triangles)


def dos_lines(text):
    return text.replace("\n", "\r\n")


def picture_bytes():
    return bytes(((x * x + 3 * y) ^ (x // 16 + y // 10)) & 255 for y in range(200) for x in range(320))


def palette_bytes():
    return bytes((k * 37 + 11) & 255 for k in range(768))


def scene_files(obj, raw=False, dos=False, picture=None):
    cfg = ("RAW triangles\nshape.raw\n" if raw else "3DG1\nshape.3dg   the object\n") + "backgr.pic\ncolors.pal\n"
    if dos:
        cfg, obj = dos_lines(cfg), dos_lines(obj)
    return {"phong.cfg": cfg.encode(), ("shape.raw" if raw else "shape.3dg"): obj.encode(),
            "backgr.pic": picture if picture is not None else picture_bytes(), "colors.pal": palette_bytes()}


# ---------------------------------------------------------------------------------------------
# The cases

class case:
    def __init__(self, name, files, keys, programs=tesk_model.PROGRAMS, folder=None):
        self.name, self.files, self.keys, self.programs, self.folder = name, files, keys, programs, folder


def cases():
    ring = torus(0.5, 0.2, 24, 12)  # 288 vertices, 576 faces, about 83 pixels across at rest
    ball = icosphere(0.6, 2)  # 162 vertices, 320 faces
    wide = torus(1.3, 0.3, 20, 8)  # wider than the screen, still far in front of the eye
    # With the lamp turned 96 degrees about y its marker is centred on column 91, and this
    # plate's left edge runs through the middle of the marker.
    edge = plate(-0.57, 0.5, -0.5, 0.5, 4)
    limit = filled_to(*torus(0.3, 0.12, 41, 12), 5414)  # 492 vertices, the most faces a 3DG1 file may have
    fake_limit = filled_to(*torus(0.3, 0.12, 31, 16), 5456)  # 496 vertices, teskfake's limits
    table = [
        case("torus at rest", scene_files(object_3dg1(*ring)), ".."),
        case("torus spins about z", scene_files(object_3dg1(*ring)), "ffff...."),
        case("torus spins about x", scene_files(object_3dg1(*ring)), "gggg...."),
        case("torus spins about y", scene_files(object_3dg1(*ring)), "hhhh...."),
        case("torus turns edge-on", scene_files(object_3dg1(*ring)), "g" * 9 + "...."),
        case("torus spins backwards", scene_files(object_3dg1(*ring)), "rrttyy...."),
        case("lamp about y goes behind", scene_files(object_3dg1(*ring)), "k" * 17 + ".."),
        case("lamp about y the other way", scene_files(object_3dg1(*ring)), ";" * 17 + "f."),
        case("lamp about x goes behind", scene_files(object_3dg1(*ring)), "o" * 17 + "lll."),
        case("lamp about x the other way", scene_files(object_3dg1(*ring)), "l" * 17 + "h."),
        case("marker half behind an edge", scene_files(object_3dg1(*edge)), "k" * 16 + "..;;.."),
        case("lamp about both axes while spinning", scene_files(object_3dg1(*ring)), "fghkkkooolllkkk...."),
        case("long fast spin", scene_files(object_3dg1(*ball)), "f" * 6 + "g" * 9 + "h" * 4 + "." * 6),
        case("short background picture", scene_files(object_3dg1(*ring), picture=picture_bytes()[:32000]), "f.."),
        case("raw torus", scene_files(object_raw(*ring), raw=True), "fgh...k;ol.A."),
        case("DOS line ends", scene_files(object_3dg1(*ring), dos=True), "fgh.."),
        case("raw with DOS line ends", scene_files(object_raw(*ring), raw=True, dos=True), "fgh.."),
        case("sphere, spins and lamp", scene_files(object_3dg1(*ball)), "fghkkllrty..."),
        case("object wider than the screen", scene_files(object_3dg1(*wide)), "ggffh...."),
        case("capacity limits", scene_files(object_3dg1(*limit)), "fg.."),
        case("teskfake capacity limits", scene_files(object_3dg1(*fake_limit)), "fg..", programs=("teskfake",)),
    ]
    bundled = os.path.join(SOURCE_DIR, "scenes")
    if os.path.isdir(bundled):
        for name in sorted(os.listdir(bundled)):
            folder = os.path.join(bundled, name)
            if os.path.isfile(os.path.join(folder, "phong.cfg")):
                table.append(case("bundled scene " + name, None, "fgh.", folder=folder))
    return table


# ---------------------------------------------------------------------------------------------
# Running and comparing

def run_program(binary, folder, keys, capture):
    env = dict(os.environ, TESK_VIDEO="headless", TESK_KEYS=keys, TESK_CAPTURE=capture)
    return subprocess.run([binary], cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_SECONDS)


def differences(program, name, captured, frames, palette):
    """Lines describing every way the captured frames differ from the model's."""
    found = []
    if len(captured) != len(frames):
        found.append("%s, %s: %d frames captured, the model shows %d" % (program, name, len(captured), len(frames)))
    want_palette = [tuple(expand6(c) for c in entry) for entry in palette]
    for k, (got, want) in enumerate(zip(captured, frames), start=1):
        width, height, pixels, got_palette = got
        if (width, height) != (320, 200):
            found.append("%s, %s, frame %d: captured %d x %d" % (program, name, k, width, height))
            continue
        if got_palette != want_palette:
            wrong = [i for i in range(256) if i >= len(got_palette) or got_palette[i] != want_palette[i]]
            found.append("%s, %s, frame %d: %d palette entries differ, first %d: program %s, model %s" % (
                program, name, k, len(wrong), wrong[0],
                got_palette[wrong[0]] if wrong[0] < len(got_palette) else None, want_palette[wrong[0]]))
        wrong = [i for i in range(len(want)) if pixels[i] != want[i]]
        if wrong:
            shown = ", ".join("(%d,%d) program %d model %d" % (i % 320, i // 320, pixels[i], want[i])
                              for i in wrong[:SHOWN_PIXELS])
            found.append("%s, %s, frame %d: %d pixels differ: %s" % (program, name, k, len(wrong), shown))
    return found


def check(bin_dir, program, c, folder):
    """Runs one program in one scene and compares; returns (summary, difference lines)."""
    capture = os.path.join(folder, "out-" + program)
    try:
        result = run_program(os.path.join(bin_dir, program), folder, c.keys, capture)
    except subprocess.TimeoutExpired:
        return "timed out", ["%s, %s: no end after %d seconds" % (program, c.name, RUN_SECONDS)]
    if result.returncode != 0:
        return "failed", ["%s, %s: exit status %d, output %r, errors %r" % (
            program, c.name, result.returncode, result.stdout.decode(errors="replace")[-300:],
            result.stderr.decode(errors="replace")[-300:])]
    try:
        captured = captured_frames(capture)
    except (ValueError, zlib.error) as e:
        return "bad capture", ["%s, %s: %s" % (program, c.name, e)]
    try:
        frames, palette = tesk_model.run(program, folder, c.keys)
    except tesk_model.SceneError as e:
        return "model refused", ["%s, %s: the model stops with %r, the program ran" % (program, c.name, str(e))]
    found = differences(program, c.name, captured, frames, palette)
    return ("DIFFERS" if found else "ok") + " %d" % len(captured), found


def write_folder(root, index, c):
    """The case's scene in a folder of its own under root; a bundled scene is copied, so that
    the captures never land in the source tree."""
    folder = os.path.join(root, "%02d-%s" % (index, c.name.replace(" ", "-").replace(",", "")))
    if c.folder:
        shutil.copytree(c.folder, folder)
        return folder
    os.makedirs(folder)
    for name, data in c.files.items():
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(data)
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--case", default="")
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    args.bin_dir = os.path.abspath(args.bin_dir)  # the programs run in the scene folders

    missing = [p for p in tesk_model.PROGRAMS if not os.access(os.path.join(args.bin_dir, p), os.X_OK)]
    if missing:
        print("missing programs in %s: %s" % (args.bin_dir, " ".join(missing)))
        return 1
    table = [c for c in cases() if args.case in c.name]
    if not table:
        print("no case matches %r" % args.case)
        return 1

    root = args.keep or tempfile.mkdtemp(prefix="tesk-model-")
    os.makedirs(root, exist_ok=True)
    failures = []
    started = time.time()
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            jobs = []
            for index, c in enumerate(table, start=1):
                folder = write_folder(root, index, c)
                jobs.append((c, [(p, pool.submit(check, args.bin_dir, p, c, folder)) for p in c.programs]))
            for index, (c, runs) in enumerate(jobs, start=1):
                summaries = []
                for program, job in runs:
                    summary, found = job.result()
                    summaries.append("%s %s" % (program, summary))
                    failures += found
                    for line in found:
                        print("  " + line)
                print("[%2d/%d] %-36s %s  (%.0f s)" % (index, len(table), c.name, ", ".join(summaries),
                                                      time.time() - started), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d differences between the programs and the model" % len(failures))
        return 1
    print("every frame and palette agrees with the model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
