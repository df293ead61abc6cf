#!/usr/bin/env bash
# How long the main window's event loop can be blocked during a short job:
# builds the window library and a small program that adds a clip (20 s of
# moving, noisy 640x360 video with stereo sound, made with ffmpeg), converts
# it with the preview panel shown, and prints the largest gap between two
# ticks of a 10 ms timer on the user-interface thread (target < 50 ms),
# and the same from Burn DVD of the folder made to its burn dialog.
# Arguments, when given, are the clips to use instead.
# KAVORI_BENCH_COPIES=40 adds the clip 40 times; KAVORI_BENCH_OLD_FOLDER_MB=4096
# leaves a 4 GiB previous project folder to be replaced (allocated on disk).
# LIB_DIR=<build folder> links against the libraries of an existing build
# (kavori_ui built there) instead of configuring one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${LIB_DIR:-}" ]; then
  build=$LIB_DIR
else
  build=${BUILD_DIR:-build-ui-bench}  # its own folder: the tests are not configured there
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVORI_TESTS=OFF >/dev/null
  cmake --build "$build" --target kavori_ui -j2 >/dev/null
fi
out=${BENCH_OUT:-$build}  # where the program and the clip go
mkdir -p "$out"
libs=()
for l in ui app engine ifo mux subpicture burn support; do libs+=("$build/libkavori_$l.a"); done
g++ -O2 -std=c++20 -fPIC -Isrc bench/ui_responsiveness.cpp "${libs[@]}" \
    $(pkg-config --cflags --libs Qt6Widgets Qt6Multimedia Qt6Network libavformat libavcodec libavutil libswscale \
      libswresample libavfilter libburn-1) -lpthread -o "$out/ui_responsiveness"
clips=("$@")
if [ ${#clips[@]} -eq 0 ]; then
  clip="$out/ui_bench_clip.mp4"
  if [ ! -f "$clip" ]; then
    ffmpeg -y -nostdin -hide_banner -loglevel error \
      -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=12:allf=t" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k "$clip"
  fi
  clips=("$clip")
fi
QT_QPA_PLATFORM=offscreen "$out/ui_responsiveness" "${clips[@]}"
