#!/usr/bin/env bash
# Speed of the disc check (kavori-cli check) against reading the same VOB
# files once with cat, on a DVD folder of real packs.
#
#   bench/check_benchmark.sh [BUILD_DIR]
#
# The folder: a 60 s PAL clip made with ffmpeg's DVD target at 8 Mbit/s,
# authored by dvdauthor as one title of the clip repeated until the title
# holds KAVORI_CHECK_BENCH_MB megabytes (default 4300, the size of a full
# single-layer disc; dvdauthor splits it into 1 GiB VOB files and writes
# IFOs that fit). Every pack is a real pack with real navigation packs, so
# the check reads and parses exactly what it reads on a disc.
#
# Prints the folder's size and, twice, the wall time of "cat VOB files >
# /dev/null" against the wall time of "kavori-cli check" with their ratio
# (check / cat; the target is close to 1: the check reads headers only and
# should be bound by the disk):
#  - cold: the folder's files dropped from the page cache before each run
#    (dd iflag=nocache, these files only), so both read from the disk;
#  - warm: both read from the page cache, and the ratio shows the check's
#    own CPU cost against a plain copy.
# KAVORI_CHECK_BENCH_DIR reuses (or keeps) a folder made before.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cli="$build/kavori-cli"
[ -x "$cli" ] || { echo "missing $cli (build the kavori-cli target)" >&2; exit 1; }
megabytes=${KAVORI_CHECK_BENCH_MB:-4300}

if [ -n "${KAVORI_CHECK_BENCH_DIR:-}" ]; then
    work=$KAVORI_CHECK_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/kavori-check-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi

if [ ! -f "$work/dvd/VIDEO_TS/VIDEO_TS.IFO" ]; then
    echo "making a 60 s PAL clip at 8 Mbit/s (ffmpeg -target pal-dvd)..."
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=720x576:rate=25:d=60" \
        -f lavfi -i "sine=f=440:sample_rate=48000:d=60" -vf "noise=alls=20:allf=t" \
        -target pal-dvd -b:v 8000k -maxrate 9000k -aspect 16:9 -shortest "$work/clip.mpg"
    clipBytes=$(stat -c %s "$work/clip.mpg")
    repeats=$(( (megabytes * 1000000 + clipBytes - 1) / clipBytes ))
    echo "authoring one title of $repeats copies of the clip (dvdauthor)..."
    # (each copy under a name of its own: dvdauthor plays a file named twice
    # from the same sectors)
    files=()
    for k in $(seq "$repeats"); do
        ln -sf clip.mpg "$work/clip_$k.mpg"
        files+=("$work/clip_$k.mpg")
    done
    rm -rf "$work/dvd"
    VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -t "${files[@]}" >/dev/null 2>&1
    VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -T >/dev/null 2>&1
    rm -f "$work"/clip*.mpg
fi

vobs=("$work"/dvd/VIDEO_TS/*.VOB)
bytes=$(stat -c %s "${vobs[@]}" | paste -sd+ | bc)
echo "folder: $work/dvd ($(( bytes / 1000000 )) MB in ${#vobs[@]} VOB files)"

now() { date +%s.%N; }
run_cat() { local t0; t0=$(now); cat "${vobs[@]}" >/dev/null; echo "$(now) - $t0" | bc; }
run_check() {
    local t0 rc
    t0=$(now)
    rc=0
    "$cli" check "$work/dvd" >"$work/report.txt" 2>&1 || rc=$?
    echo "$(now) - $t0" | bc
    [ "$rc" -le 1 ] || { echo "kavori-cli check failed (status $rc)" >&2; cat "$work/report.txt" >&2; exit 1; }
}

evict() { for f in "${vobs[@]}"; do dd if="$f" iflag=nocache count=0 status=none; done; }
report() { # label cat-seconds check-seconds
    echo "$1 cat:   $2 s ($(echo "$bytes / $2 / 1000000" | bc) MB/s)"
    echo "$1 check: $3 s ($(echo "$bytes / $3 / 1000000" | bc) MB/s)"
    echo "$1 ratio check/cat: $(echo "scale=2; $3 / $2" | bc)"
}

evict
cold_cat=$(run_cat)
evict
cold_check=$(run_check)
report cold "$cold_cat" "$cold_check"
run_cat >/dev/null
run_check >/dev/null
warm_cat=$(run_cat)
warm_check=$(run_check)
report warm "$warm_cat" "$warm_check"
echo "the check's report ends with:"
tail -n 3 "$work/report.txt"
