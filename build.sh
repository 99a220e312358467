#!/usr/bin/env bash
# Set-up, build, demo and tests of the four viewers, in one place. ./build.sh alone says how.
#
# No set -e: the test stages each run to their end and are reported, a failed one never hides
# the ones after it.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

usage() {
  # The programs as the family table lists them: "a, b, c or d".
  local list=${programs[0]} i
  for ((i = 1; i < ${#programs[@]}; i++)); do
    if ((i == ${#programs[@]} - 1)); then list+=" or ${programs[i]}"; else list+=", ${programs[i]}"; fi
  done
  cat <<EOF
usage: ./build.sh COMMAND

  demo [PROGRAM] [SCENE]  install what the programs need, build the four programs and the
                          tools, run PROGRAM ($list;
                          default ${programs[0]}) in the scene folder SCENE, or a bundled scene
                          by name ($(bundled_scenes); default torus, run in a copy
                          under build/demo)
  test                    install what the tests need too, then run every stage, each to its
                          end: the build and its tests, the tests under AddressSanitizer and
                          UndefinedBehaviorSanitizer built with gcc and with clang, and every
                          fuzz target for 60 seconds, the browser build and its tests in
                          Chromium; a summary at the end, and exit status 1 naming the stages
                          that failed
  build                   install what the tests need and build them, the programs, the tools
                          and the benchmarks into build/, nothing else
  web                     install what the browser build needs, build the page into
                          build-web/site and say how to serve it

Missing Debian packages are installed with apt-get (through sudo when not root).
JOBS=N limits the jobs run at once (default: one per core).
EOF
}

# What the programs and the tools need to build.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libpng-dev
  libassimp-dev libmeshoptimizer-dev libstb-dev libgif-dev
  libavformat-dev libavcodec-dev libavutil-dev
)
# What only the tests, benchmarks and fuzz targets need: the test libraries, MPFR for the
# correctly rounded values sin, cos and pow are checked against, the reference model's Python,
# an X server with a window manager and the X tools the window tests act through, clang for the
# fuzz targets and the second sanitizer build, and the ffmpeg command that plays the recording tools'
# video stream in their tests.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libmpfr-dev
  python3
  xvfb x11-xkb-utils x11-utils xdotool wmctrl openbox imagemagick
  clang clang-format tmux
  ffmpeg
)
# The programs, as the family table lists them.
mapfile -t programs < <(awk '!/^#/ && NF { print $1 }' "$root/programs/family.txt")

# What the browser build and its tests add: Debian's emscripten (no downloads at build time),
# pako for the page's PNG files, stb's headers for the scene maker's pictures, and Chromium for
# the tests. Node.js and npm come with nodejs where it bundles npm (NodeSource's); Debian's own
# nodejs needs its npm package beside it. The page's model reader and simplifier come from npm
# (web/package-lock.json), installed by build_web.
web_packages=(emscripten node-pako libstb-dev chromium)

say() { printf '\n== %s\n' "$*"; }

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

apt_install() {
  [[ $# -eq 0 ]] && return 0
  echo "installing $*"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

install_packages() {  # package...
  local missing
  missing=$(missing_packages "$@")
  if [[ -z "$missing" ]]; then
    echo "every package needed is installed"
    return 0
  fi
  # shellcheck disable=SC2086
  apt_install $missing
}

# libFuzzer and clang's sanitizer runtimes come, on some releases, in a package named after
# clang's version; where clang can already link a fuzz target nothing more is needed.
install_clang_runtime() {
  local v probe
  v=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
  if [[ -n "$v" ]] && ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address - -o /dev/null 2>/dev/null; then
    apt_install "libclang-rt-$v-dev"
  fi
}

install_test_packages() {
  install_packages "${demo_packages[@]}" "${test_packages[@]}" && install_clang_runtime
}

configure_and_build() {  # folder, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null && ninja -C "$dir" -j "$jobs"
}

build_everything() {
  configure_and_build "$root/build" -DTESK_TESTS=ON -DTESK_BENCH=ON -DTESK_TOOLS=ON
}

# The tests never see the user's display: the window tests start X servers of their own, and
# nothing else may open a window where the user types.
run_ctest() {  # build folder, more ctest arguments...
  local dir=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

run_sanitized_ctest() {  # build folder
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$1"
}

# Stages: each is run, timed and recorded; a summary lists them all at the end.
stage_names=()
declare -A stage_result stage_seconds

run_stage() {  # name, command...
  local name=$1 start=$SECONDS status
  shift
  say "$name"
  "$@"
  status=$?
  stage_names+=("$name")
  stage_seconds[$name]=$((SECONDS - start))
  if [[ $status -eq 0 ]]; then
    stage_result[$name]=passed
  else
    stage_result[$name]=FAILED
  fi
  say "$name: ${stage_result[$name]} ($(duration "${stage_seconds[$name]}"))"
}

skip_stage() {  # name, reason
  stage_names+=("$1")
  stage_result[$1]="not run: $2"
  stage_seconds[$1]=0
  say "$1: not run, $2"
}

passed() { [[ ${stage_result[$1]:-} == passed ]]; }

# Runs the second stage only when the first passed: tests need their build.
build_then_test() {  # build stage, test stage, build command, test command
  run_stage "$1" $3
  if passed "$1"; then
    run_stage "$2" $4
  else
    skip_stage "$2" "its build failed"
  fi
}

duration() {  # seconds
  if (($1 >= 60)); then printf '%d min %d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}

summary() {
  local name failed=()
  say "summary ($(duration "$SECONDS") in all)"
  for name in "${stage_names[@]}"; do
    printf '  %-42s %s' "$name" "${stage_result[$name]}"
    [[ ${stage_result[$name]} == passed || ${stage_result[$name]} == FAILED ]] &&
      printf ' (%s)' "$(duration "${stage_seconds[$name]}")"
    printf '\n'
    passed "$name" || failed+=("$name")
  done
  if [[ ${#failed[@]} -gt 0 ]]; then
    local list=${failed[0]}
    for name in "${failed[@]:1}"; do list+="; $name"; done
    printf '\nfailed: %s\n' "$list" >&2
    exit 1
  fi
  printf '\nevery stage passed\n'
}

build_sanitized_gcc() { configure_and_build "$root/build-sanitize" -DTESK_SANITIZE=ON -DTESK_BENCH=OFF; }
build_sanitized_clang() {
  CC=clang CXX=clang++ configure_and_build "$root/build-sanitize-clang" -DTESK_SANITIZE=ON -DTESK_BENCH=OFF
}
test_sanitized_gcc() { run_sanitized_ctest "$root/build-sanitize"; }
test_sanitized_clang() { run_sanitized_ctest "$root/build-sanitize-clang"; }
test_normal() { run_ctest "$root/build"; }
# The core, the programs and their tests without the tools: a core file or test that reaches into
# a tool breaks this build. Its unit tests are cheap, so they run too.
build_without_tools() {
  configure_and_build "$root/build-without-tools" -DTESK_TOOLS=OFF -DTESK_TESTS=ON -DTESK_BENCH=OFF
}
test_without_tools() { run_ctest "$root/build-without-tools" -L unit_tests; }
build_fuzz() {
  CC=clang CXX=clang++ configure_and_build "$root/build-fuzz" -DTESK_FUZZ=ON -DTESK_TESTS=OFF \
    -DTESK_BENCH=OFF -DTESK_TOOLS=ON
}
run_fuzz() { "$root/fuzz/run-all.sh" "$root/build-fuzz" 60; }

install_web_packages() {
  install_packages "${web_packages[@]}" && { command -v npm >/dev/null || apt_install npm; }
}

# The page: the four programs and the scene maker built with emscripten into build-web/site, with
# the libraries the scene maker reads and simplifies models with (npm ci in web/).
build_web() {
  command -v emcmake >/dev/null || { echo "emcmake is missing: the emscripten package did not install" >&2; return 1; }
  (cd "$root/web" && npm ci --no-fund --no-audit >/dev/null) || { echo "npm ci in web/ failed" >&2; return 1; }
  NODE_PATH=/usr/share/nodejs emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESK_NATIVE_BIN="$root/build/bin" >/dev/null &&
    NODE_PATH=/usr/share/nodejs ninja -C "$root/build-web" -j "$jobs"
}

# The page's tests: its frames in Chromium against the native programs' captures (build/bin must
# be built), and the browser build's sin, cos and pow, judged by the native build's checker.
run_web_tests() {
  command -v chromium >/dev/null || { echo "chromium is missing: the browser tests need it" >&2; return 1; }
  (cd "$root/tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-fund --no-audit >/dev/null) &&
    run_ctest "$root/build-web"
}

run_tests() {
  run_stage "packages" install_test_packages
  build_then_test "build" "tests" build_everything test_normal
  build_then_test "build without the tools" "unit tests without the tools" build_without_tools test_without_tools
  build_then_test "sanitizer build, gcc" "tests under the sanitizers, gcc" build_sanitized_gcc test_sanitized_gcc
  build_then_test "sanitizer build, clang" "tests under the sanitizers, clang" build_sanitized_clang test_sanitized_clang
  build_then_test "fuzz build" "fuzz targets, 60 s each" build_fuzz run_fuzz
  run_stage "packages of the browser build" install_web_packages
  if passed "build"; then
    build_then_test "browser build" "the page's tests in Chromium" build_web run_web_tests
  else
    skip_stage "browser build" "the native build failed (the page's tests compare with it)"
  fi
  summary
}

# The programs and the tools alone. A build folder made before (by the tests, say) keeps its
# settings; a new one leaves out the tests and benchmarks and what they need.
build_demo() {
  local options=()
  [[ -f "$root/build/CMakeCache.txt" ]] || options=(-DTESK_TESTS=OFF -DTESK_BENCH=OFF -DTESK_TOOLS=ON)
  cmake -S "$root" -B "$root/build" -G Ninja "${options[@]}" >/dev/null &&
    ninja -C "$root/build" -j "$jobs" "${programs[@]}" tesk-scene tesk-record tesk-compare
}

bundled_scenes() {  # the bundled scenes' names, "a, b, c"
  local names=() dir
  for dir in "$root"/scenes/*/; do [[ -f $dir/phong.cfg ]] && names+=("$(basename "$dir")"); done
  local IFS=,
  echo "${names[*]}" | sed 's/,/, /g'
}

run_demo() {  # [program] [scene]
  local program=${1:-${programs[0]}} scene=${2:-torus}
  if [[ ! " ${programs[*]} " == *" $program "* ]]; then
    echo "build.sh demo: no program \"$program\"; the programs are ${programs[*]}" >&2
    exit 2
  fi
  # A bare name that is no folder here is a bundled scene.
  if [[ $scene != */* && ! -e $scene && -f $root/scenes/$scene/phong.cfg ]]; then scene=$root/scenes/$scene; fi
  if [[ ! -f "$scene/phong.cfg" ]]; then
    echo "build.sh demo: $scene is no scene folder (it has no phong.cfg); the bundled scenes are $(bundled_scenes)" >&2
    exit 2
  fi
  install_packages "${demo_packages[@]}" || { echo "build.sh demo: the packages could not be installed" >&2; exit 1; }
  build_demo || { echo "build.sh demo: the build failed" >&2; exit 1; }
  # A bundled scene runs in a copy under build/demo, where its screenshots go, so that the
  # checkout stays as it was; a folder of the user's is used as it is.
  local folder
  folder=$(cd "$scene" && pwd)
  if [[ $(dirname "$folder") == "$root/scenes" ]]; then
    local copy="$root/build/demo/$(basename "$folder")"
    mkdir -p "$copy" && cp -f "$folder"/* "$copy"/ || { echo "build.sh demo: cannot copy $folder to $copy" >&2; exit 1; }
    folder=$copy
  fi
  cd "$folder" && exec "$root/build/bin/$program"
}

case "${1:-}" in
  demo)
    shift
    run_demo "$@"
    ;;
  test)
    run_tests
    ;;
  build)
    install_test_packages && build_everything
    ;;
  -h | --help | help)
    usage
    ;;
  web)
    install_web_packages || exit 1
    build_web || { echo "build.sh web: the build failed" >&2; exit 1; }
    echo
    echo "The page is in $root/build-web/site. Serve it, for instance with"
    echo "  cd $root/build-web/site && python3 -m http.server 8000 --bind 127.0.0.1"
    echo "and open http://127.0.0.1:8000/ in a browser."
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
