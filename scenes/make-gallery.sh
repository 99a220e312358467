#!/bin/sh
# Regenerates the bundled scenes with tesk-scene. Run from the repository root after building:
#   scenes/make-gallery.sh [path/to/tesk-scene]
set -e
tool=${1:-build/bin/tesk-scene}
cd "$(dirname "$0")/.."

"$tool" new scenes/torus --mesh torus --palette gold --background gradient --force
