#!/usr/bin/env bash
# Makes the Debian package kavori_<version>_amd64.deb from a build folder:
#
#   scripts/make-deb.sh [BUILD_DIR [OUT_DIR]]
#
# Builds what the package holds (the two programs, the language packs, the
# manual pages, the completion and the change log) in BUILD_DIR (default:
# build, configured here when it is not yet), then runs cpack. The package's
# library dependencies are found by dpkg-shlibdeps from the linked shared
# libraries. OUT_DIR defaults to BUILD_DIR/package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/package}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -GNinja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVORI_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kavori kavori-cli kavori_langpacks kavori_data kavori_install_files
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && cpack -G DEB -B "$out")
ls "$out"/kavori_*_amd64.deb
