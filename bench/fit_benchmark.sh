#!/usr/bin/env bash
# Fit to size: how well a conversion fills its target size, on detailed,
# ordinary and static material, and where the gap between target and written
# size goes.
#
#   bench/fit_benchmark.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must hold tests/test_engine_slow (release build).
# For each material and target size the video bit rate is computed as the
# conversion job does (target - audio estimate, per millisecond of the
# segment, times 8000), the clip is converted with the engine (menu and IFO
# files included) and the script prints:
#   target         the target size (megabytes of 1,048,576 bytes)
#   written        the whole VIDEO_TS folder
#   ratio          written / target
#   audio est.     the job's audio estimate (448 kbit/s for the video entry,
#                  192 per stereo and 448 per other audio entry) and, beside
#                  it, the AC-3 actually written
#   video asked    the requested rate x duration; video over/under: the MPEG-2
#                  stream written minus that
#   mux overhead   pack and PES headers, navigation packs, padding (VOB bytes
#                  minus the elementary streams)
#   ifo+menu       IFO, BUP files and the menu VOB
#
# Materials (made with the ffmpeg tool, cached in $KAVORI_FIT_CACHE or a
# temporary folder):
#   detailed  720x576 25 fps moving test pattern (testsrc2), mono sine, H.264 crf 18
#   ordinary  640x360 25 fps test pattern (testsrc2), stereo sine
#   static    720x576 25 fps colour bars, stereo sine
# KAVORI_FIT_RUNS lists material:seconds:target MB,... (default
# "detailed:300:166,60,40 ordinary:600:100,400 static:300:166": the 5-minute
# detailed clip at 166 MB and the 10-minute 640x360 clip at 100 MB are the
# cases of the bug report; 40 MB leaves the detailed clip about 220 kbit/s of
# video, below what its pictures can be coded in: that line shows the limit).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
driver="$build/tests/test_engine_slow"
[ -x "$driver" ] || { echo "missing $driver (build the test_engine_slow target)" >&2; exit 1; }
for tool in ffmpeg ffprobe awk; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

runs=${KAVORI_FIT_RUNS:-"detailed:300:166,60,40 ordinary:600:100,400 static:300:166"}
work=$(mktemp -d /tmp/kavori-fit.XXXXXX)
trap 'rm -rf "$work"' EXIT
cache=${KAVORI_FIT_CACHE:-$work}
mkdir -p "$cache"

make_clip() { # name seconds -> path
    local seconds=$2
    local out="$cache/fit_$1_$seconds.mp4"
    if [ ! -s "$out" ]; then
        echo "making the $1 clip ($seconds s)..." >&2
        case "$1" in
        detailed)
            ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" \
                -f lavfi -i "sine=duration=$seconds" -c:v libx264 -preset ultrafast -crf 18 -c:a aac "$out.tmp.mp4" ;;
        ordinary)
            ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" \
                -f lavfi -i "sine=f=440:duration=$seconds" -c:v libx264 -preset veryfast -crf 23 -c:a aac -ac 2 "$out.tmp.mp4" ;;
        static)
            ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "smptebars=size=720x576:rate=25:duration=$seconds" \
                -f lavfi -i "sine=f=440:duration=$seconds" -c:v libx264 -preset veryfast -crf 23 -c:a aac -ac 2 "$out.tmp.mp4" ;;
        esac
        mv "$out.tmp.mp4" "$out"
    fi
    echo "$out"
}

# Sum of the packet sizes of one kind of stream in a set of VOB files.
stream_bytes() { # kind(v|a) files...
    local kind=$1; shift
    local input
    if [ $# -eq 1 ]; then input=$1; else input="concat:$(IFS='|'; echo "$*")"; fi
    ffprobe -v error -select_streams "$kind" -show_entries packet=size -of csv=p=0 "$input" | awk '{s+=$1} END{print s+0}'
}

mb() { awk -v b="$1" 'BEGIN{printf "%.2f", b/1048576}'; }
smb() { awk -v b="$1" 'BEGIN{printf "%+.2f", b/1048576}'; }

printf '%-9s %5s %7s %8s %9s %6s | %-21s | %-23s | %9s %9s\n' material secs target asked written ratio "audio est. / written" "video asked / over" "mux" "ifo+menu"
printf '%-9s %5s %7s %8s %9s %6s | %-21s | %-23s | %9s %9s\n' "" "" MB kbit/s MB "" MB MB MB MB
for entry in $runs; do
    IFS=: read -r material seconds list <<<"$entry"
    clip=$(make_clip "$material" "$seconds")
    # The job's numbers: duration in whole milliseconds, the audio estimate
    # over the stream list (the video entry counts as a non-stereo entry).
    ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | awk '{printf "%d", $1*1000}')
    rate_sum=$(ffprobe -v error -show_entries stream=codec_type,channels -of csv=p=0 "$clip" |
        awk -F, '{ if ($1 == "audio" && $2 == 2) s += 192; else s += 448 } END {print s}')
    audio_est=$(awk -v ms="$ms" -v r="$rate_sum" 'BEGIN{printf "%d", ms * r / 8}')
    for t in ${list//,/ }; do
        target_bytes=$((t * 1048576))
        budget=$((target_bytes - audio_est)); [ $budget -lt 0 ] && budget=0
        rate=$(( (budget / ms) * 8000 )); [ $rate -gt 9100000 ] && rate=9100000
        out="$work/out_${material}_$t"
        rm -rf "$out"; mkdir -p "$out"
        KAVORI_BENCH_INPUT="$clip" KAVORI_BENCH_OUTPUT="$out" KAVORI_BENCH_RATE="$rate" KAVORI_BENCH_STANDARD=0 \
            QT_QPA_PLATFORM=offscreen "$driver" --gtest_also_run_disabled_tests --gtest_filter='Bench.DISABLED_Convert' \
            >"$out.log" 2>&1 || { echo "$material at $t MB: conversion failed (see $out.log)" >&2; cat "$out.log" >&2; continue; }
        grep '^log [12]:' "$out.log" | sed "s/^/  $material $t MB: /" >&2 || true
        folder="$out/VIDEO_TS"
        written=$(find "$folder" -type f -printf '%s\n' | awk '{s+=$1} END{print s}')
        vobs=$(ls "$folder"/VTS_01_[1-9].VOB)
        vob_bytes=$(cat $vobs | wc -c)
        video=$(stream_bytes v $vobs)
        audio=$(stream_bytes a $vobs)
        video_asked=$(awk -v r="$rate" -v ms="$ms" 'BEGIN{printf "%d", r / 8 * ms / 1000}')
        mux=$((vob_bytes - video - audio))
        other=$((written - vob_bytes))
        printf '%-9s %5d %7d %8d %9s %6.3f | %9s / %9s | %9s / %10s | %9s %9s\n' "$material" "$seconds" "$t" $((rate / 1000)) \
            "$(mb "$written")" "$(awk -v a="$written" -v b="$target_bytes" 'BEGIN{print a/b}')" \
            "$(mb "$audio_est")" "$(mb "$audio")" "$(mb "$video_asked")" "$(smb $((video - video_asked)))" \
            "$(mb "$mux")" "$(mb "$other")"
    done
done
