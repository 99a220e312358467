#!/usr/bin/env bash
# Set-up, build, demo and tests of the four viewers, in one place.
#
#   ./build.sh demo [program] [scene]   install what is missing, build, run a program in a scene
#                                       (default: tesk_env in scenes/torus)
#   ./build.sh test                     install what is missing, build, run every test: the normal
#                                       build, then a sanitizer build, then the fuzz targets briefly
#   ./build.sh build                    install what is missing and build, nothing else
#   ./build.sh web                      install what is missing, build the page in build-web/site
#                                       and say how to serve it
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Debian/Ubuntu packages the build, the tests and the tools need.
packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libassimp-dev libmeshoptimizer-dev libstb-dev
  xvfb xauth xdotool imagemagick x11-utils openbox wmctrl
  clang
)

# What the browser build and its tests add: Debian's emscripten (no downloads at build time),
# pako for the page's PNG files, and Chromium for the tests. Node.js and npm come with nodejs
# where it bundles npm (NodeSource's); Debian's own nodejs needs its npm package beside it.
web_packages=(emscripten node-pako chromium)

say() { printf '\n== %s\n' "$*"; }

missing_packages() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

apt_install() {
  [[ $# -eq 0 ]] && return 0
  say "installing $*"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

install_packages() {
  # shellcheck disable=SC2046
  apt_install $(missing_packages "${packages[@]}")
  # libFuzzer and clang's sanitizer runtimes come, on some releases, in a package named after
  # clang's version; where clang can already link a fuzz target nothing more is needed.
  local v probe
  v=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
  if [[ -n "$v" ]] && ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address - -o /dev/null 2>/dev/null; then
    apt_install "libclang-rt-$v-dev"
  fi
}

configure_and_build() {  # folder, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}

# The window tests need an X server; start one when there is no display.
xvfb_pid=""
ensure_display() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$fd_file" ]] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$fd_file")"
  rm -f "$fd_file"
  say "started Xvfb on $DISPLAY"
}
stop_display() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }

install_web_packages() {
  # shellcheck disable=SC2046
  apt_install $(missing_packages "${web_packages[@]}")
  command -v npm >/dev/null || apt_install npm
}

# The page: the four programs built with emscripten into build-web/site.
build_web() {
  command -v emcmake >/dev/null || { echo "emcmake is missing: the emscripten package did not install" >&2; return 1; }
  NODE_PATH=/usr/share/nodejs emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESK_NATIVE_BIN="$root/build/bin" >/dev/null
  NODE_PATH=/usr/share/nodejs ninja -C "$root/build-web"
}

# The page's tests: its frames in Chromium against the native programs' captures (build/bin must
# be built), and the browser build's sin, cos, pow and qsort against the native ones'.
run_web_tests() {
  command -v chromium >/dev/null || { echo "chromium is missing: the browser tests need it" >&2; return 1; }
  build_web
  (cd "$root/tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-fund --no-audit >/dev/null)
  ctest --test-dir "$root/build-web" --output-on-failure
}

run_tests() {
  ensure_display
  trap stop_display EXIT
  say "build"
  configure_and_build "$root/build"
  say "tests"
  ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
  if [[ -f "$root/fuzz/CMakeLists.txt" ]]; then
    say "fuzz targets, 60 seconds each on their corpora"
    CC=clang CXX=clang++ configure_and_build "$root/build-fuzz" -DTESK_FUZZ=ON -DTESK_TESTS=OFF \
      -DTESK_BENCH=OFF -DTESK_TOOLS=OFF
    "$root/fuzz/run-all.sh" "$root/build-fuzz" 60
  fi
  say "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
  configure_and_build "$root/build-sanitize" -DTESK_SANITIZE=ON -DTESK_BENCH=OFF
  say "tests under the sanitizers"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
}

case "${1:-}" in
  demo)
    install_packages
    configure_and_build "$root/build"
    program=${2:-tesk_env}
    scene=${3:-$root/scenes/torus}
    cd "$scene"
    exec "$root/build/bin/$program"
    ;;
  test)
    install_packages
    install_web_packages
    run_tests
    say "the page's tests (browser build, Chromium)"
    run_web_tests
    ;;
  build)
    install_packages
    configure_and_build "$root/build"
    ;;
  web)
    install_web_packages
    build_web
    echo
    echo "The page is in $root/build-web/site. Serve it, for instance with"
    echo "  cd $root/build-web/site && python3 -m http.server 8000 --bind 127.0.0.1"
    echo "and open http://127.0.0.1:8000/ in a browser."
    ;;
  *)
    sed -n '2,11p' "$0"
    exit 2
    ;;
esac
