#!/usr/bin/env bash
# Builds Kavori and runs the main job: converts the given video files into a
# DVD-Video folder. With no files it makes a short sample clip and converts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kavori-cli
cli="$root/build/kavori-cli"
workdir="${KAVORI_WORKDIR:-$root/output}"
mkdir -p "$workdir"
if [ $# -eq 0 ]; then
  sample="$workdir/sample.mp4"
  if [ ! -f "$sample" ]; then
    ffmpeg -y -nostdin -hide_banner -loglevel error \
      -f lavfi -i "testsrc2=size=640x360:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
      -t 20 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$sample"
  fi
  set -- "$sample"
fi
exec "$cli" --workdir "$workdir" --yes "$@"
