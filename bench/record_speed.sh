#!/usr/bin/env bash
# tesk-record and tesk-compare timed on 10 s of the knot (700 frames), against another build's
# tools side by side: frames a second, peak memory (farm-bench, or GNU time where it is missing)
# and the peak temporary space each run used under a TMPDIR of its own.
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
  if command -v farm-bench >/dev/null; then
    if [[ -f $work/old-$label.sh ]]; then
      farm-bench -n 5 --timeout 900 --vs "$work/old-$label.sh" -- "$work/new-$label.sh" | grep -E 'wall s|cpu s|peak MiB|A/B wall'
    else
      farm-bench -n 5 --timeout 900 -- "$work/new-$label.sh" | grep -E 'wall s|cpu s|peak MiB'
    fi
  else
    for side in new old; do
      [[ -f $work/$side-$label.sh ]] && /usr/bin/time -f "$side: %e s wall, %M KB peak" "$work/$side-$label.sh"
    done
  fi
  for side in new old; do
    [[ -f $work/$side-$label.sh ]] && echo "$side peak temporary bytes: $(peak_temporary "$side-$label")"
  done
  echo "frames a second = $frames / the median wall seconds"
done
