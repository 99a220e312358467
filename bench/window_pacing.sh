#!/usr/bin/env bash
# The window's frame pacing and CPU cost: a program in a scene, in a window on an Xvfb of its own,
# with KEYS typed into it, measured for SECONDS after one second to settle. Prints the frames
# shown a second, the spread of the intervals between them (from the platform's
# TESK_PRESENT_LOG) and the CPU time the program used a second, all its threads together.
#   bench/window_pacing.sh [BUILD_DIR] [SECONDS] [PROGRAM] [SCENE] [SCREEN] [KEYS]
# Defaults: build, 5, the family table's first program, scenes/torus, 1280x1024 (a 960 x 720 window), fgh (spinning
# about all three axes; "" leaves the object at rest). Settings such as SDL_RENDER_DRIVER=opengl,
# TESK_SCALE=1 or TESK_VSYNC=off pass through the environment.
# Needs Xvfb, xdotool and xwininfo (./build.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
seconds=${2:-5}
program=${3:-$(awk '!/^#/ && NF { print $1; exit }' "$root/programs/family.txt")}
scene=${4:-$root/scenes/torus}
screen=${5:-1280x1024}
keys=${6-fgh}

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  local status=$?
  if [[ $status -ne 0 && -s "$work/err" ]]; then
    echo "$program said:" >&2
    grep -v '^present ' "$work/err" | tail -20 >&2
  fi
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number on the descriptor given.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

(cd "$scene" && exec env -u TESK_KEYS -u TESK_CAPTURE SDL_VIDEODRIVER=x11 TESK_VIDEO=window TESK_PRESENT_LOG=on \
   "$bin/$program" >"$work/out" 2>"$work/err" </dev/null) &
program_pid=$!
timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" >/dev/null || true
sleep 0.5  # the window settles: choosing how to draw may make it anew
window=$(xdotool search --onlyvisible --pid "$program_pid" | tail -1 || true)
[[ -n "$window" ]] || { echo "$program opened no window: $(cat "$work/err")" >&2; exit 1; }
size=$(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w " x " h}')
[[ -z "$keys" ]] || xdotool key --window "$window" --delay 50 $(echo "$keys" | sed 's/./& /g')

# CPU time of every thread of the program, in nanoseconds, and the time now in nanoseconds.
cpu_ns() { cat /proc/"$program_pid"/task/*/schedstat | awk '{sum += $1} END {printf "%.0f\n", sum}'; }
now_ns() { date +%s%N; }
sleep 1
cpu0=$(cpu_ns) t0=$(now_ns)
sleep "$seconds"
cpu1=$(cpu_ns) t1=$(now_ns)

# The run ends at the key press, so the release may find the window gone.
xdotool key --window "$window" a 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
wait "$program_pid" 2>/dev/null || true
program_pid=""

echo "$program in $(basename "$scene"), a $size window on a $screen Xvfb, keys \"$keys\", $seconds s measured"
sed -n 's/^window: /  /p' "$work/err"
# Present times (microseconds) from one second after the first to the end of the measurement.
awk -v seconds="$seconds" '
  /^present / { t[n++] = $2 }
  END {
    start = 0
    while (start < n && t[start] < t[0] + 1e6) start++
    stop = start
    while (stop < n && t[stop] <= t[start] + seconds * 1e6) stop++
    count = stop - start - 1
    if (count < 2) { print "  too few frames shown to measure"; exit 1 }
    for (i = start + 1; i < stop; i++) {
      d = (t[i] - t[i - 1]) / 1000.0; gaps[i - start] = d; sum += d; squares += d * d
      if (i == start + 1 || d < least) least = d
      if (i == start + 1 || d > most) most = d
    }
    mean = sum / count; sd = sqrt(squares / count - mean * mean)
    printf "  frames shown: %.2f a second over %d intervals\n", 1000.0 / mean, count
    printf "  intervals: mean %.3f ms, standard deviation %.3f ms, shortest %.3f ms, longest %.3f ms\n", mean, sd, least, most
  }' "$work/err"
awk -v cpu="$((cpu1 - cpu0))" -v wall="$((t1 - t0))" \
  'BEGIN { printf "  CPU: %.2f%% of one core (%.3f s of CPU in %.3f s)\n", 100.0 * cpu / wall, cpu / 1e9, wall / 1e9 }'
sed -n 's/^Average frames per second: /  the program'"'"'s own report: /p' "$work/out"
