#!/bin/sh
# Renders the gallery in docs/gallery/ with tesk-compare: for every bundled scene the four
# programs side by side on the same frame. Run from the repository root after building:
#   scenes/render-gallery.sh [build/bin]
set -e
bin=$(cd "${1:-build/bin}" && pwd)
cd "$(dirname "$0")/.."
mkdir -p docs/gallery
# Spin about two axes for a while, then take the last frame.
keys="fg..........................a"
for scene in scenes/*/; do
    scene=$(basename "$scene")
    "$bin/tesk-compare" "scenes/$scene" "docs/gallery/$scene.png" --keys "$keys" --force 2>/dev/null
done
