#!/usr/bin/env bash
# Runs every fuzz target for a while on its corpus: run-all.sh BUILD_DIR SECONDS
# Findings (crash-*, leak-*, timeout-*, oom-*) are written into fuzz/findings/ and make this fail.
# New inputs the targets find go to a scratch copy of each corpus; the seeds stay as they are.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?build folder}
seconds=${2:-60}
mkdir -p "$here/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in config 3dg1 raw frame import; do
  # fuzz_import comes with the scene tool, which a build may leave out; the others come always,
  # and one missing is a failure, not a pass with nothing fuzzed.
  if [[ ! -x "$build/bin/fuzz_$target" ]]; then
    if [[ $target == import ]]; then
      echo "fuzz_$target: not built (the build leaves out the tools), skipped"
      continue
    fi
    echo "fuzz_$target: not built in $build"
    status=1
    continue
  fi
  mkdir "$work/$target"
  echo "fuzz_$target: ${seconds}s"
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$here/findings/$target-" \
       "$work/$target" "$here/corpus/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz_$target found a problem:"; tail -40 "$work/$target.log"; status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" | sed 's/^/  /'
  fi
done
exit $status
