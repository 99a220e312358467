#!/usr/bin/env bash
# The render throughput of each program on each bundled scene: a headless run of FRAMES frames
# spinning about all three axes, whose report is then frames per second of rendering alone.
#   bench/headless_fps.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
frames=${2:-2000}
keys="fgh$(printf '.%.0s' $(seq 4 "$frames"))"
programs=$(awk '!/^#/ && NF { print $1 }' "$root/programs/family.txt")
printf '%-8s' scene
for program in $programs; do printf '%12s' "$program"; done
printf '\n'
for scene in "$root"/scenes/*/; do
  printf '%-8s' "$(basename "$scene")"
  for program in $programs; do
    fps=$(cd "$scene" && TESK_VIDEO=headless TESK_KEYS="$keys" "$bin/$program" </dev/null |
          sed -n 's/^Average frames per second: //p')
    printf '%12.0f' "$fps"
  done
  printf '\n'
done
