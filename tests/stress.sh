#!/usr/bin/env bash
# The whole ctest of a build folder run N times with every core kept busy alongside, to find the
# tests that fail only on a loaded machine. Reports each test that ever failed and how often.
#
#   tests/stress.sh [BUILD_DIR] [N]      (defaults: build, 20)
#
# Not a stage of ./build.sh test: it takes N times as long as the tests.
set -uo pipefail

build=${1:-build}
runs=${2:-20}
cores=$(nproc 2>/dev/null || echo 2)
[[ -f $build/CTestTestfile.cmake ]] || { echo "tests/stress.sh: $build is no build folder with tests" >&2; exit 2; }

# One busy loop a core, ended with this script.
load=()
for ((c = 0; c < cores; c++)); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null' EXIT

declare -A failures=()
for ((run = 1; run <= runs; run++)); do
  log=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$build" -j "$cores" >"$log" 2>&1
  status=$?
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
  echo "run $run of $runs: $([[ $status -eq 0 ]] && echo passed || echo "failed: $(echo $failed)")"
  for t in $failed; do failures[$t]=$((${failures[$t]:-0} + 1)); done
  rm -f "$log"
done

if [[ ${#failures[@]} -eq 0 ]]; then
  echo "every test passed in every one of the $runs runs"
  exit 0
fi
echo "tests that failed:"
for t in "${!failures[@]}"; do echo "  $t: ${failures[$t]} of $runs runs"; done
exit 1
