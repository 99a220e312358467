#!/usr/bin/env python3
"""Runs every program headless with TESK_INSPECT at chosen pixels of a bundled scene and compares
each frame's story of the pixel with the reference model's, value for value, and the palette index
it ends with with the captured frame's pixel.

    compare_inspector.py BIN_DIR

Exits 1 when any story differs.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare_frames  # noqa: E402
import tesk_model  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCENE = os.path.join(SOURCE_DIR, "scenes", "torus")
RUN_SECONDS = 120

# Spinning with the lamp turned a little (the cross drawn over the faces), and the lamp turned
# behind the object (z > 0: the cross drawn first, faces over it).
KEYS = {"in front": "fghkk", "behind": "k" * 30 + "fg"}

# The ways a rule colours a pixel, each of which the chosen pixels must show in some frame.
PATHS = {
    "tesk_env": {"a map byte": lambda s: "map_entry" in s},
    "teskenv2": {"both maps read": lambda s: "map_byte" in s,
                 "facing away from the lamp": lambda s: "normal2_z" in s and "map_byte" not in s},
    "teskfake": {"the map read": lambda s: "map_entry" in s,
                 "facing away": lambda s: "unit_z" in s and "map_entry" not in s},
    "teskreal": {"diffuse and highlight": lambda s: "highlight" in s,
                 "diffuse alone": lambda s: "diffuse" in s and "highlight" not in s,
                 "unlit": lambda s: "lamp_dot" in s and "diffuse" not in s},
}


def lamp_cross(program, keys):
    """Where the model's last frame has the lamp cross's centre."""
    where = []

    def drawn(screen2, draw_list, faces, lamp, maps):
        at = lamp.copy()
        tesk_model.to_2d(at)
        where.append((at.drawx, at.drawy, lamp.z))

    tesk_model.run(program, SCENE, keys, drawn)
    return where[-1]


def parse(line):
    """A story line's pairs, numbers as numbers."""
    words = line.split()
    if words[0] != "inspect":
        raise ValueError("not a story: %r" % line)
    story = {}
    for word in words[1:]:
        name, _, text = word.partition("=")
        story[name] = text if name == "source" else float(text)
    return story


def differences(program, label, x, y, lines, stories, captured):
    found = []
    where = "%s, %s, pixel %d,%d" % (program, label, x, y)
    if len(lines) != len(stories) or len(lines) != len(captured):
        return ["%s: %d stories told, the model tells %d, %d frames captured" % (
            where, len(lines), len(stories), len(captured))]
    for k, (line, want, frame) in enumerate(zip(lines, stories, captured), start=1):
        got = parse(line)
        want = dict(frame=k, **want)
        # Same names in the same order, every number the same double.
        if list(got) != list(want) or any(got[n] != want[n] for n in want):
            found.append("%s, frame %d:\n    program %s\n    model   %s" % (where, k, line, want))
        pixel = frame[2][y * 320 + x]
        if got.get("index") != pixel:
            found.append("%s, frame %d: the story ends with index %s, the frame has %d" % (
                where, k, got.get("index"), pixel))
    return found


def check(bin_dir, program, label, keys, x, y, root):
    folder = tempfile.mkdtemp(dir=root)
    shutil.rmtree(folder)
    shutil.copytree(SCENE, folder)
    capture = os.path.join(folder, "out")
    env = dict(os.environ, TESK_VIDEO="headless", TESK_KEYS=keys, TESK_CAPTURE=capture,
               TESK_INSPECT="%d,%d" % (x, y))
    result = subprocess.run([os.path.join(bin_dir, program)], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=RUN_SECONDS, text=True)
    if result.returncode != 0:
        return set(), ["%s, %s: exit status %d, errors %r" % (program, label, result.returncode, result.stderr)]
    lines = [line for line in result.stderr.splitlines() if line.startswith("inspect ")]
    stories, _ = tesk_model.inspect(program, folder, keys, x, y)
    found = differences(program, label, x, y, lines, stories, compare_frames.captured_frames(capture))
    return stories, found


def bad_settings(bin_dir, root):
    """A pixel off the screen, or not a pixel, is said and ignored: the run tells no story."""
    found = []
    for value in ["320,5", "5,200", "-1,5", " 5,5", "5, 5", "5,5,", "x", "5"]:
        result = subprocess.run([os.path.join(bin_dir, "tesk_env")], cwd=SCENE, stdin=subprocess.DEVNULL,
                                env=dict(os.environ, TESK_VIDEO="headless", TESK_KEYS="f", TESK_INSPECT=value),
                                capture_output=True, timeout=RUN_SECONDS, text=True)
        want = 'TESK_INSPECT: "%s" is not a pixel X,Y with X from 0 to 319 and Y from 0 to 199\n' % value
        if result.returncode != 0 or result.stderr != want:
            found.append("TESK_INSPECT=%r: exit status %d, errors %r" % (value, result.returncode, result.stderr))
    return found


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="tesk-inspect-")
    failures = []
    try:
        failures += bad_settings(bin_dir, root)
        for program in tesk_model.PROGRAMS:
            before = len(failures)
            told = []
            for label, keys in KEYS.items():
                cx, cy, _ = lamp_cross(program, keys)
                # On the object, on the background, on the cross's arm and on its centre.
                for x, y in [(110, 100), (140, 80), (3, 3), (cx, cy - 4), (cx + 2, cy)]:
                    stories, found = check(bin_dir, program, label, keys, x, y, root)
                    told += stories
                    failures += found
            # The pixels chosen show every way a pixel gets its colour.
            sources = {s["source"] for s in told}
            if sources != {"face", "cross", "background"}:
                failures.append("%s: the chosen pixels show only %s" % (program, sorted(sources)))
            for path, shows in PATHS[program].items():
                if not any(shows(s) for s in told):
                    failures.append("%s: no chosen pixel shows %s" % (program, path))
            print("%s: %s" % (program, "DIFFERS" if len(failures) > before else "ok"), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for line in failures:
        print("  " + line)
    if failures:
        return 1
    print("every story agrees with the model, and ends with the frame's pixel")
    return 0


if __name__ == "__main__":
    sys.exit(main())
