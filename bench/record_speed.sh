#!/usr/bin/env bash
# tesk-record and tesk-compare timed on 10 s of the knot (700 frames), against another build's
# tools side by side: wall and CPU seconds and peak memory (GNU time), the median of 5 runs taken in
# turn, and the peak temporary space each run used under a TMPDIR of its own.
#
#   bench/record_speed.sh NEW_BIN [OLD_BIN]
#
# Each BIN is a build's bin folder, holding the tools and the programs. The temporary space is
# sampled from outside as the run goes (a measurement, so it may miss a peak between samples; a
# run that writes no file reads 0 every time).
set -uo pipefail

new=${1:?usage: bench/record_speed.sh NEW_BIN [OLD_BIN]}
old=${2:-}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
keys="gh$(printf '%.0s.' $(seq 697))a"
frames=700

# Writes a script that runs one tool of a bin folder into its own output and TMPDIR.
make_run() {  # name, bin, tool, scene-and-output arguments...
  local name=$1 bin=$2 tool=$3
  shift 3
  mkdir -p "$work/$name.tmp"
  {
    echo '#!/bin/sh'
    printf 'TMPDIR=%q exec %q' "$work/$name.tmp" "$bin/$tool"
    printf ' %q' "$@" --keys "$keys" --force
    printf ' >>%q 2>&1\n' "$work/$name.log"
  } >"$work/$name.sh"
  chmod +x "$work/$name.sh"
}

# The most bytes seen under the run's TMPDIR while it ran.
peak_temporary() {  # name
  local name=$1 most=0 now
  "$work/$name.sh" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(du -sb "$work/$name.tmp" 2>/dev/null | cut -f1)
    now=$((now - 4096))  # the folder itself
    ((now > most)) && most=$now
  done
  wait "$pid"
  echo "$most"
}

cases=("record:tesk-record teskreal knot" "compare:tesk-compare knot" "video:tesk-record teskreal knot")
for c in "${cases[@]}"; do
  label=${c%%:*}
  read -r -a args <<<"${c#*:}"
  tool=${args[0]}
  rest=("${args[@]:1}")
  out=$work/$label.gif
  [[ $label == video ]] && out=$work/$label.mp4
  make_run "new-$label" "$new" "$tool" "${rest[@]}" "$out"
  [[ -n $old && $label != video ]] && make_run "old-$label" "$old" "$tool" "${rest[@]}" "$work/old-$label.gif"
  echo "== $label: $tool ${rest[*]} $(basename "$out"), $frames frames"
  for side in new old; do
    [[ -f $work/$side-$label.sh ]] || continue
    : >"$work/$side-$label.times"
  done
  for ((run = 0; run < 5; run++)); do
    for side in new old; do
      [[ -f $work/$side-$label.sh ]] &&
        /usr/bin/time -a -o "$work/$side-$label.times" -f '%e %U %S %M' "$work/$side-$label.sh"
    done
  done
  for side in new old; do
    [[ -f $work/$side-$label.times ]] || continue
    # The median of each column: wall, user + system, peak KB of the largest process.
    t=$work/$side-$label.times
    wall=$(cut -d' ' -f1 "$t" | sort -n | sed -n 3p)
    cpu=$(awk '{ print $2 + $3 }' "$t" | sort -n | sed -n 3p)
    peak=$(cut -d' ' -f4 "$t" | sort -n | sed -n 3p)
    echo "$side: wall $wall s (from $(cut -d' ' -f1 "$t" | sort -n | head -1) to $(cut -d' ' -f1 "$t" | sort -n | tail -1)), cpu $cpu s, peak $((peak / 1024)) MiB"
  done
  for side in new old; do
    [[ -f $work/$side-$label.sh ]] && echo "$side peak temporary bytes: $(peak_temporary "$side-$label")"
  done
  echo "frames a second = $frames / the median wall seconds"
done
