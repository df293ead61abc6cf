#!/usr/bin/env bash
# Peak memory of muxing a long title: builds the multiplexer library and the
# bench program, then runs it (default: 10 minutes at 9 Mbit/s, bytes counted,
# not written). Arguments are passed on: [minutes] [video kbit/s] [output folder].
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-mux-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVORI_TESTS=OFF >/dev/null
cmake --build "$build" --target kavori_mux -j2 >/dev/null
g++ -O2 -std=c++20 -Isrc bench/mux_memory.cpp \
    "$build/libkavori_mux.a" "$build/libkavori_subpicture.a" "$build/libkavori_support.a" \
    $(pkg-config --libs Qt6Gui) -o "$build/mux_memory"
"$build/mux_memory" "$@"
