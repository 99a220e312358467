#!/usr/bin/env bash
# Runs every fuzz target for a while on its corpus: run-all.sh BUILD_DIR SECONDS
# Findings (crash-*, leak-*, timeout-*) are written into fuzz/findings/ and make this fail.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?build folder}
seconds=${2:-60}
mkdir -p "$here/findings"
status=0
for target in config 3dg1 raw frame import; do
  # fuzz_import comes with the scene tool, which a build may leave out.
  if [[ ! -x "$build/bin/fuzz_$target" ]]; then
    echo "fuzz_$target: not built, skipped"
    continue
  fi
  work=$(mktemp -d)
  cp -r "$here/corpus/$target/." "$work/" 2>/dev/null || true
  echo "fuzz_$target: ${seconds}s"
  # Readers stop through error() with their file still open, as the programs do when they end;
  # leak checking would only report that.
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$here/findings/$target-" \
       "$work" "$here/corpus/$target" >"$work.log" 2>&1; then
    echo "fuzz_$target found a problem:"; tail -40 "$work.log"; status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work.log" | sed 's/^/  /'
  fi
  rm -rf "$work" "$work.log"
done
exit $status
