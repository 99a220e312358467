#!/usr/bin/env bash
# The render throughput of each program on each bundled scene: a headless run of FRAMES frames
# spinning about all three axes, whose report is then frames per second of rendering alone; the
# best of RUNS runs (other work on the machine only ever slows a run down).
#   bench/headless_fps.sh [BUILD_DIR] [FRAMES] [RUNS]
# Run it under `taskset -c 0` for one core; TESK_THREADS passes through to the programs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
frames=${2:-2000}
runs=${3:-3}
keys="fgh$(printf '.%.0s' $(seq 4 "$frames"))"
programs=$(awk '!/^#/ && NF { print $1 }' "$root/programs/family.txt")
printf '%-8s' scene
for program in $programs; do printf '%12s' "$program"; done
printf '\n'
for scene in "$root"/scenes/*/; do
  printf '%-8s' "$(basename "$scene")"
  for program in $programs; do
    best=0
    for _ in $(seq "$runs"); do
      fps=$(cd "$scene" && TESK_VIDEO=headless TESK_KEYS="$keys" "$bin/$program" </dev/null |
            sed -n 's/^Average frames per second: //p')
      best=$(awk -v a="$best" -v b="$fps" 'BEGIN { print (b > a) ? b : a }')
    done
    printf '%12.0f' "$best"
  done
  printf '\n'
done
