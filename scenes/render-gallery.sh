#!/bin/sh
# Renders one picture of each bundled scene with the programs themselves, headless, into
# docs/gallery/. Run from the repository root after building:
#   scenes/render-gallery.sh [build/bin]
set -e
bin=$(cd "${1:-build/bin}" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
mkdir -p docs/gallery
# Spin about two axes for a while, then take the last frame.
keys="fg..........................a"
frame=$(printf '%06d' ${#keys})

render() {  # scene program
    capture=$(mktemp -d)
    (cd "scenes/$1" && TESK_VIDEO=headless TESK_KEYS="$keys" TESK_CAPTURE="$capture" "$bin/$2" </dev/null >/dev/null)
    cp "$capture/$frame.png" "$root/docs/gallery/$1-$2.png"
    rm -rf "$capture"
}

# The torus in every program of the family, then a few scenes in one program each.
for program in $(awk '!/^#/ && NF { print $1 }' programs/family.txt); do render torus "$program"; done
render knot teskenv2
render cube teskfake
render vase teskreal
render sphere tesk_env
