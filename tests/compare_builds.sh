#!/usr/bin/env bash
# Two builds' programs and tools run on the same command lines, side by side: what each printed
# on standard output and standard error, its exit status and every file it wrote must be the
# same, byte for byte (a measured frame rate and the bin folder's path aside). For a change that
# must not change what the programs and tools produce: a restructuring, a speed-up.
#
#   tests/compare_builds.sh OLD_BIN NEW_BIN
#
# Not a stage of ./build.sh test; both bin folders must hold the programs and the tools.
set -uo pipefail

old=$(cd "${1:?usage: tests/compare_builds.sh OLD_BIN NEW_BIN}" && pwd) || exit 2
new=$(cd "${2:?usage: tests/compare_builds.sh OLD_BIN NEW_BIN}" && pwd) || exit 2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# Each line is run by bash in a scratch folder holding a copy of scenes/ and BIN, the bin folder.
# TESK_VIDEO is headless for every line.
commands=(
  'cd scenes/torus && TESK_KEYS="ffgh....a" TESK_CAPTURE=out $BIN/tesk_env'
  'cd scenes/knot && TESK_KEYS="fgk.h..lo.a" TESK_CAPTURE=out $BIN/teskenv2'
  'cd scenes/vase && TESK_KEYS="gh..ty..a" TESK_CAPTURE=out $BIN/teskfake'
  'cd scenes/sphere && TESK_KEYS="fff.k;;.a" TESK_CAPTURE=out $BIN/teskreal'
  'cd scenes/cube && TESK_KEYS="fgh.....a" TESK_THREADS=1 TESK_CAPTURE=out $BIN/teskreal'
  'cd scenes/cube && TESK_KEYS="fgh.....a" TESK_THREADS=4 TESK_CAPTURE=out $BIN/teskfake'
  'cd scenes/torus && TESK_KEYS="fgh.....a" TESK_SIMD=baseline TESK_CAPTURE=out $BIN/teskreal'
  'cd scenes/torus && TESK_KEYS="fgh.....a" TESK_COVERAGE=on TESK_CAPTURE=out $BIN/tesk_env'
  'cd scenes/torus && TESK_KEYS="gh.a" TESK_CAPTURE=fd:3 $BIN/teskreal 3>frames.bin'
  'cd scenes/torus && TESK_KEYS="gh.a" TESK_KEYS_OUT=kept.keys $BIN/teskenv2'
  'cd scenes/torus && TESK_THREADS=0 TESK_KEYS=a $BIN/tesk_env'
  'cd scenes/torus && TESK_VIDEO=nothing $BIN/tesk_env'
  'cd scenes/torus && TESK_CAPTURE=fd:1 TESK_KEYS=a $BIN/tesk_env'
  '$BIN/tesk_env --help'
  '$BIN/teskreal --version'
  '$BIN/teskfake scenes/nothere'
  '$BIN/teskenv2 scenes'
  'mkdir broken && cp scenes/torus/* broken/ && printf "3DG1\n1\n0 0 0\n" > broken/torus.3dg && cd broken && TESK_KEYS=a $BIN/tesk_env'
  'mkdir nocfg && cd nocfg && $BIN/teskreal'
  '$BIN/tesk-record teskreal scenes/knot knot.gif --keys "gh.......a"'
  '$BIN/tesk-record tesk_env torus t50.gif --keys "ghk......a" --rate 50 --aspect'
  '$BIN/tesk-record teskenv2 vase series --keys "fg...a" --scale 2'
  '$BIN/tesk-record teskfake knot one.gif --keys a'
  '$BIN/tesk-record teskreal knot loop.gif --turn --keys "ff"'
  '$BIN/tesk-record teskreal knot from.gif --from 1 --keys "gh..a"'
  '$BIN/tesk-record teskreal knot - --keys "gh..a" | cksum'
  '$BIN/tesk-record teskreal knot k.mkv --keys "gh..a"'
  '$BIN/tesk-record teskreal knot k.mp4 --keys "gh..a"'
  'printf "fg..a\n" > s.keys && $BIN/tesk-record tesk_env cube s.gif --keys-file s.keys'
  '$BIN/tesk-record teskreal knot ""'
  '$BIN/tesk-record teskpong knot x.gif'
  '$BIN/tesk-record teskreal knot x.avi'
  '$BIN/tesk-record teskreal scenes/knot scenes/knot --force'
  '$BIN/tesk-record --help'
  '$BIN/tesk-compare knot grid.gif --keys "gh....a"'
  '$BIN/tesk-compare sphere grid.png --keys "fgh..a" --aspect'
  '$BIN/tesk-compare cube grid.mkv --keys "gh..a"'
  '$BIN/tesk-compare knot new/grid.gif'
  '$BIN/tesk-compare --help'
  '$BIN/tesk-scene new myscene --mesh knot --palette jade --background stars'
  '$BIN/tesk-scene new cubes --mesh cube && ls cubes'
  '$BIN/tesk-scene --help'
)

# What a run printed, with what may differ masked: the measured rate, the bin folder.
masked() {  # file, bin
  sed -e 's/Average frames per second: [0-9.]*/Average frames per second: N/' -e "s#$2#BIN#g" "$1"
}

run_side() {  # side, bin, command number
  local dir=$work/$1/$3
  mkdir -p "$dir" && cp -R "$root/scenes" "$dir/scenes"
  (cd "$dir" && BIN=$2 TESK_VIDEO=headless bash -c "${commands[$3]}" </dev/null >"$work/$1-$3.out" 2>"$work/$1-$3.err")
  echo $? >"$work/$1-$3.status"
}

differ=0
for i in "${!commands[@]}"; do
  run_side old "$old" "$i"
  run_side new "$new" "$i"
  same=yes
  cmp -s <(masked "$work/old-$i.out" "$old") <(masked "$work/new-$i.out" "$new") || same="no: standard output"
  cmp -s <(masked "$work/old-$i.err" "$old") <(masked "$work/new-$i.err" "$new") || same="no: standard error"
  cmp -s "$work/old-$i.status" "$work/new-$i.status" || same="no: exit status"
  diff -r -q "$work/old/$i" "$work/new/$i" >/dev/null || same="no: the files written ($(diff -r -q "$work/old/$i" "$work/new/$i" | head -1))"
  printf '%-4s %s\n     %s\n' "$i" "${commands[$i]}" "same: $same"
  [[ $same == yes ]] || differ=$((differ + 1))
done
echo
if ((differ)); then
  echo "$differ of ${#commands[@]} command lines differ"
  exit 1
fi
echo "all ${#commands[@]} command lines gave the same output, status and files"
