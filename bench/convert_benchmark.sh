#!/usr/bin/env bash
# Conversion speed and picture quality of the engine against the usual
# open-source route (ffmpeg -target pal-dvd, then dvdauthor) on the same
# machine in the same run.
#
#   bench/convert_benchmark.sh [BUILD_DIR]       speed and PSNR (60 s 1280x720 25 fps H.264/AAC clip,
#       PAL 16:9 at 6 Mbit/s; KAVORI_BENCH_RUNS runs of both routes, 3 by default)
#   bench/convert_benchmark.sh --memory [BUILD_DIR]   peak resident memory for a 2-hour input
#       (KAVORI_BENCH_LONG_SECONDS shortens the input, e.g. 1200 for a quick look)
#
# BUILD_DIR (default: build) must hold tests/test_engine_slow (release build).
# Prints, run by run, both wall times, both CPU uses (user + system time per
# wall time) and their ratio (target <= 0.85), then both PSNR values against
# the source scaled the same way, and with --memory the peak resident memory
# (target < 400 MB).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=speed
if [ "${1:-}" = "--memory" ]; then mode=memory; shift; fi
build=${1:-build}
driver="$build/tests/test_engine_slow"
[ -x "$driver" ] || { echo "missing $driver (build the test_engine_slow target)" >&2; exit 1; }

work=$(mktemp -d /tmp/kavori-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
rate=${KAVORI_BENCH_RATE:-6000000}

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

echo "making a 60 s 1280x720 25 fps H.264/AAC clip (testsrc2 pattern)..."
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25:d=60" \
    -f lavfi -i "sine=f=440:sample_rate=48000:d=60" -vf "noise=alls=8:allf=t" \
    -c:v libx264 -preset veryfast -b:v 4M -maxrate 6M -bufsize 8M -pix_fmt yuv420p \
    -c:a aac -ac 2 -b:a 160k -shortest "$work/clip.mp4"

# Wall time, user and system CPU seconds of a command (GNU time).
timed() { # label command... -> prints "wall user sys"
    /usr/bin/time -f "%e %U %S" -o "$work/time.$1" "${@:2}" >/dev/null
    cat "$work/time.$1"
}

# The usual route: ffmpeg to a DVD program stream, dvdauthor to a VIDEO_TS folder.
peer() {
    rm -rf "$work/ref" "$work/title.mpg"
    ffmpeg -nostdin -hide_banner -loglevel error -i "$work/clip.mp4" -target pal-dvd -aspect 16:9 -b:v "$rate" \
        -c:a ac3 -b:a 192k "$work/title.mpg"
    VIDEO_FORMAT=PAL dvdauthor -o "$work/ref" -t "$work/title.mpg" >/dev/null 2>&1
    VIDEO_FORMAT=PAL dvdauthor -o "$work/ref" -T >/dev/null 2>&1
}
ours() {
    rm -rf "$work/ours"
    run_ours "$work/clip.mp4" "$work/ours" >/dev/null
}
export -f peer ours run_ours
export work rate driver

psnr() { # vob -> average PSNR against the source scaled to 720x576 at 25 fps
    ffmpeg -nostdin -hide_banner -i "$1" -i "$work/clip.mp4" -lavfi \
        "[1:v]scale=720:576:flags=bicubic,format=yuv420p,setpts=PTS-STARTPTS[ref];[0:v]format=yuv420p,setpts=PTS-STARTPTS[out];[out][ref]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

runs=${KAVORI_BENCH_RUNS:-3}
echo "run  ffmpeg+dvdauthor: wall  CPU%  |  kavori: wall  CPU%  |  ratio"
for i in $(seq "$runs"); do
    # Each route starts with the other's files written out to disk.
    sync
    read -r pw pu ps <<<"$(timed peer bash -c peer)"
    sync
    read -r ow ou os <<<"$(timed ours bash -c ours)"
    printf '%3d  %17.2f s %4.0f%% | %13.2f s %4.0f%% | %6.3f\n' "$i" "$pw" \
        "$(awk -v w="$pw" -v u="$pu" -v s="$ps" 'BEGIN{print (u+s)/w*100}')" "$ow" \
        "$(awk -v w="$ow" -v u="$ou" -v s="$os" 'BEGIN{print (u+s)/w*100}')" \
        "$(awk -v a="$ow" -v b="$pw" 'BEGIN{print a/b}')"
done
# The preview panel: pictures made for it cost nothing while it is hidden
# (none are made); shown, one every 200 ms at most.
sync
read -r vw vu vs <<<"$(timed preview bash -c 'rm -rf "$work/prev"; KAVORI_BENCH_PREVIEW=1 run_ours "$work/clip.mp4" "$work/prev" > "$work/prev.txt"')"
printf 'kavori with the preview shown: %.2f s (%s)\n' "$vw" "$(sed -n 's/.*\(previews=[0-9]*\).*/\1/p' "$work/prev.txt")"
ref_psnr=$(psnr "$work/ref/VIDEO_TS/VTS_01_1.VOB")
ours_psnr=$(psnr "$work/ours/VIDEO_TS/VTS_01_1.VOB")
printf 'PSNR against the source scaled the same way: ffmpeg route %s dB, kavori %s dB (%+.2f dB)\n' \
    "$ref_psnr" "$ours_psnr" "$(awk -v a="$ours_psnr" -v b="$ref_psnr" 'BEGIN{print a-b}')"
echo "target: kavori wall <= 0.85 x the ffmpeg route's in the same run; PSNR within 0.1 dB"
