#!/usr/bin/env bash
# Bytes read by probing a large input: builds the engine library and the bench
# program, makes a transport stream of about 215 MB by concatenating a 2-second
# clip (default 1000 times) and prints how many bytes the probe read from it.
# Usage: bench/probe_read_bytes.sh [copies] [more files to probe...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-probe-bench}
copies=${1:-1000}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVORI_TESTS=OFF >/dev/null
cmake --build "$build" --target kavori_engine -j2 >/dev/null
g++ -O2 -std=c++20 -Isrc bench/probe_read_bytes.cpp \
    "$build/libkavori_engine.a" "$build/libkavori_ifo.a" "$build/libkavori_mux.a" \
    "$build/libkavori_subpicture.a" "$build/libkavori_support.a" \
    $(pkg-config --libs libavformat libavcodec libavutil libswscale libswresample Qt6Gui) \
    -o "$build/probe_read_bytes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -y -nostdin -hide_banner -loglevel error \
    -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 2 -c:v mpeg2video -c:a mp2 -f mpegts "$work/clip.ts"
for _ in $(seq "$copies"); do cat "$work/clip.ts"; done > "$work/large.ts"
"$build/probe_read_bytes" "$work/clip.ts" "$work/large.ts" "$@"
