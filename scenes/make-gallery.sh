#!/bin/sh
# Regenerates the bundled scenes with tesk-scene. Run from the repository root after building:
#   scenes/make-gallery.sh [path/to/tesk-scene]
set -e
tool=${1:-build/bin/tesk-scene}
cd "$(dirname "$0")/.."

"$tool" new scenes/torus --mesh torus --palette gold --background gradient --force
"$tool" new scenes/knot --mesh knot --format raw --palette chrome --background grid --force
"$tool" new scenes/cube --mesh cube --format raw --palette copper --background checker --force
"$tool" new scenes/vase --mesh vase --palette jade --background radial --force
"$tool" new scenes/sphere --mesh sphere --format raw --palette ruby --background stars --force
