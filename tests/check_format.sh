#!/bin/sh
# Every C++ file of the project laid out as .clang-format says: clang-format --dry-run -Werror.
#   tests/check_format.sh SOURCE_DIR
# Exits 77 (a skip for CTest), saying so, when clang-format is not installed.
set -eu
root=${1:?source folder}
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (Debian package clang-format): the layout is not checked"
  exit 77
fi
cd "$root"
find include src raster programs platform tools tests bench fuzz web/scene_maker -type f \( -name '*.cpp' -o -name '*.h' \) |
  LC_ALL=C sort | xargs clang-format --dry-run -Werror
echo "$(find include src raster programs platform tools tests bench fuzz web/scene_maker -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l) files as .clang-format lays them out"
