#!/usr/bin/env python3
"""How a frame's drawing cost grows with pixels and faces: runs tesk_bench's draw_faces
benchmarks on the scenes the programs can load (the bundled ones and generated tori of at most
480 vertices), on one thread, and fits for each program
    time = a + b * pixels + c * faces
by least squares over the scenes (pixels the triangles cover, faces drawn, both as the benchmark
counts them). Also prints the two-copy floor (to_screen) and each program's whole torus frame
against it. tesk_frame_time measures the frame against two plain copies instead.

    bench/frame_costs.py [BUILD_DIR] [REPETITIONS]
"""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The programs, from the family table.
with open(os.path.join(ROOT, "programs", "family.txt")) as table:
    PROGRAMS = tuple(line.split()[0] for line in table if line.strip() and not line.startswith("#"))
# The tori of 1000 faces and more have more vertices than any program loads: not fitted.
SCENES = ("cube", "knot", "sphere", "torus", "vase", "torus480", "torus960", "torus960near")


def run(bench, pattern, repetitions):
    """The best time of each benchmark matching pattern. The results go through a file: the
    raw object reader says "Opening object..." on standard output, as the programs do."""
    env = dict(os.environ, TESK_THREADS="1")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([bench, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json", "--benchmark_repetitions=%d" % repetitions,
                        "--benchmark_min_time=0.2"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        results = json.load(open(out.name))
    best = {}
    for b in results["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        if name not in best or b["real_time"] < best[name]["real_time"]:
            best[name] = b
    return best


def solve(rows):
    """Least squares for t = a + b p + c f through the normal equations (3 x 3)."""
    m = [[0.0] * 4 for _ in range(3)]
    for p, f, t in rows:
        x = (1.0, p, f)
        for i in range(3):
            for j in range(3):
                m[i][j] += x[i] * x[j]
            m[i][3] += x[i] * t
    for i in range(3):
        k = max(range(i, 3), key=lambda r: abs(m[r][i]))
        m[i], m[k] = m[k], m[i]
        for r in range(3):
            if r != i:
                q = m[r][i] / m[i][i]
                m[r] = [a - q * b for a, b in zip(m[r], m[i])]
    return [m[i][3] / m[i][i] for i in range(3)]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bench = os.path.join(build, "bin", "tesk_bench")
    draws = run(bench, "draw_faces/(%s)/" % "|".join(SCENES), repetitions)
    frames = run(bench, "(frame|to_screen)/torus/", repetitions)
    floor = frames["to_screen/torus/%s" % PROGRAMS[0]]["real_time"]
    print("two-copy floor (to_screen): %.2f us" % (floor / 1000))
    print("%-9s %12s %12s %12s %14s %12s" % ("program", "fixed us", "ns/pixel", "ns/face", "torus frame us",
                                              "x floor"))
    for program in PROGRAMS:
        rows = []
        for scene in SCENES:
            b = draws["draw_faces/%s/%s" % (scene, program)]
            rows.append((b["pixels"], b["faces"], b["real_time"]))
        a, per_pixel, per_face = solve(rows)
        frame = frames["frame/torus/%s" % program]["real_time"]
        print("%-9s %12.1f %12.2f %12.1f %14.1f %12.1f" % (program, a / 1000, per_pixel, per_face, frame / 1000,
                                                            frame / floor))


if __name__ == "__main__":
    main()
