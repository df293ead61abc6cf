#!/usr/bin/env bash
# Conversion speed and picture quality of the engine against the usual
# open-source route (ffmpeg -target pal-dvd, then dvdauthor) on the same
# machine in the same run.
#
#   bench/convert_benchmark.sh [BUILD_DIR]       speed and PSNR (60 s 1280x720 23.976 fps H.264/AAC clip)
#   bench/convert_benchmark.sh --memory [BUILD_DIR]   peak resident memory for a 2-hour input
#       (KAVORI_BENCH_LONG_SECONDS shortens the input, e.g. 1200 for a quick look)
#
# BUILD_DIR (default: build) must hold tests/test_engine_slow (release build).
# Prints both wall times and their ratio (target <= 1.0, aim 0.8), both PSNR
# values against the source scaled the same way (target: ours >= ffmpeg's - 0.3 dB),
# and with --memory the peak resident memory (target < 400 MB).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=speed
if [ "${1:-}" = "--memory" ]; then mode=memory; shift; fi
build=${1:-build}
driver="$build/tests/test_engine_slow"
[ -x "$driver" ] || { echo "missing $driver (build the test_engine_slow target)" >&2; exit 1; }

work=$(mktemp -d /tmp/kavori-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
rate=${KAVORI_BENCH_RATE:-5000000}

run_ours() { # input output
    KAVORI_BENCH_INPUT="$1" KAVORI_BENCH_OUTPUT="$2" KAVORI_BENCH_RATE="$rate" KAVORI_BENCH_STANDARD=1 \
    QT_QPA_PLATFORM=offscreen "$driver" --gtest_also_run_disabled_tests --gtest_filter='Bench.DISABLED_Convert' \
        | grep '^KAVORI_BENCH'
}

now() { date +%s.%N; }

if [ "$mode" = memory ]; then
    long=${KAVORI_BENCH_LONG_SECONDS:-7200}
    echo "making a $long s input (320x240, 23.976 fps, H.264/AAC)..."
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=320x240:rate=24000/1001:d=$long" \
        -f lavfi -i "sine=f=440:sample_rate=48000:d=$long" -c:v libx264 -preset ultrafast -g 250 \
        -c:a aac -ac 2 -b:a 96k "$work/long.mp4"
    rate=4368000
    run_ours "$work/long.mp4" "$work/ours"
    exit 0
fi

echo "making a 60 s 1280x720 23.976 fps H.264/AAC clip..."
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=24000/1001:d=60" \
    -f lavfi -i "sine=f=440:sample_rate=48000:d=60" -vf "noise=alls=8:allf=t" \
    -c:v libx264 -preset veryfast -b:v 4M -maxrate 6M -bufsize 8M -pix_fmt yuv420p \
    -c:a aac -ac 2 -b:a 160k -shortest "$work/clip.mp4"

# The usual route: ffmpeg to a DVD program stream, dvdauthor to a VIDEO_TS folder.
t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/clip.mp4" -target pal-dvd -b:v "$rate" "$work/title.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$work/ref" -t "$work/title.mpg" >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$work/ref" -T >/dev/null 2>&1
t1=$(now)
ref_time=$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')

# Ours.
t0=$(now)
ours_line=$(run_ours "$work/clip.mp4" "$work/ours")
t1=$(now)
ours_time=$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')

psnr() { # vob -> average PSNR against the source scaled to 720x576 at 25 fps
    ffmpeg -nostdin -hide_banner -i "$1" -i "$work/clip.mp4" -lavfi \
        "[1:v]scale=720:576:flags=bicubic,fps=25,format=yuv420p[ref];[0:v]format=yuv420p,setpts=PTS-STARTPTS[out];[out][ref]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
ref_vob=$(ls "$work"/ref/VIDEO_TS/VTS_01_1.VOB)
ours_vob=$(ls "$work"/ours/VIDEO_TS/VTS_01_1.VOB)
ref_psnr=$(psnr "$ref_vob")
ours_psnr=$(psnr "$ours_vob")

printf 'ffmpeg+dvdauthor: %6.2f s   PSNR %s dB\n' "$ref_time" "$ref_psnr"
printf 'kavori engine:    %6.2f s   PSNR %s dB   (%s)\n' "$ours_time" "$ours_psnr" "$ours_line"
printf 'time ratio (ours / ffmpeg route): %.3f   (target <= 1.0, aim 0.8)\n' "$(awk -v a="$ours_time" -v b="$ref_time" 'BEGIN{print a/b}')"
printf 'PSNR difference (ours - ffmpeg route): %+.2f dB   (target >= -0.3)\n' "$(awk -v a="$ours_psnr" -v b="$ref_psnr" 'BEGIN{print a-b}')"
