#!/usr/bin/env python3
"""HACKING.md's map of the tree ("Where things are") held against the tree: every folder it names
is there, every file it names is in that folder or below it, and every folder of sources is on
the map. A file moved or renamed without its line of the map fails here.

    hacking_map.py SOURCE_DIR
"""

import os
import re
import sys

# Names in the map that stand for a family of files, not one.
PATTERN = re.compile(r"<[^>]+>")
FILE = re.compile(r"(?<![\w/.-])[\w/.-]*\w\.(?:cpp|h|py|sh|js|mjs|txt|cmake|md|json|html|css)\b")
# Words of the text that only look like files.
NOT_FILES = {"Node.js"}
SOURCES = (".cpp", ".h", ".js", ".mjs", ".py")
# Folders that hold what the build, npm or the fuzzers made, not sources.
SKIP = {"node_modules", "corpus", "findings", "fixtures", "gallery", ".git"}


def map_lines(text):
    """(folder, description) of each line of the map's block."""
    section = text[text.index("## Where things are"):]
    block = section[section.index("```") + 3:]
    block = block[block.index("\n") + 1:block.index("```")]
    entries = []
    for line in block.split("\n"):
        if not line.strip():
            continue
        if line[0] != " ":
            folder, _, rest = line.partition(" ")
            entries.append([folder, rest])
        elif entries:
            entries[-1][1] += " " + line.strip()
    return entries


def files_under(root, folder):
    names = set()
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        names.update(files)
    return names


def main():
    root = os.path.abspath(sys.argv[1])
    entries = map_lines(open(os.path.join(root, "HACKING.md"), encoding="utf-8").read())
    failures = []
    mapped = set()
    for folder, description in entries:
        mapped.add(folder.rstrip("/"))
        if not os.path.isdir(os.path.join(root, folder)):
            failures.append("the map names %s, which is not a folder here" % folder)
            continue
        present = files_under(root, folder)
        for name in FILE.findall(PATTERN.sub("", description)):
            if name in NOT_FILES:
                continue
            # A path (fuzz/README.md, site/page.js) from the top, the line's folder or the one above
            # it; a bare name anywhere in the line's folder.
            if "/" in name:
                found = any(os.path.exists(os.path.join(root, base, name))
                            for base in ("", folder, os.path.dirname(folder.rstrip("/"))))
            else:
                found = name in present or os.path.exists(os.path.join(root, name))
            if not found:
                failures.append("the map's line for %s names %s, which is not there" % (folder, name))
    for base, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build") and not d.startswith(".")]
        folder = os.path.relpath(base, root)
        if folder == "." or not any(f.endswith(SOURCES) for f in files):
            continue
        # A folder is on the map when it or a folder above it is.
        parts = folder.split(os.sep)
        if not any("/".join(parts[:k]) in mapped for k in range(1, len(parts) + 1)):
            failures.append("%s/ holds sources and is not on the map" % folder)
    for failure in failures:
        print(failure)
    if not failures:
        print("the map's %d folders and the files it names are all there" % len(entries))
    sys.exit(1 if failures else 0)


main()
