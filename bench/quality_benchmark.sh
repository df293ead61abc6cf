#!/usr/bin/env bash
# Picture quality of the engine against the usual open-source route
# (ffmpeg -target pal-dvd / ntsc-dvd, then dvdauthor) at the same video rate.
#
#   bench/quality_benchmark.sh [BUILD_DIR]
#
# Makes six 1280x720 materials with the ffmpeg tool (KAVORI_QBENCH_SECONDS
# long, 30 by default): film grain over detail, a fast pan over a detailed
# still, animation with flat colours and sharp edges, a low-motion head and
# shoulders scene, a dark gradient (all 25 fps, converted to PAL 16:9) and a
# 23.976 fps film clip (converted to NTSC 16:9). Each is converted by Kavori at
# each rate of KAVORI_QBENCH_RATES (bit/s, "4700000 8000000" by default), then
# by ffmpeg at the video rate Kavori actually wrote. Prints per material and
# rate: both video rates, PSNR-Y and SSIM (All) of both against the source
# scaled the same way, the difference in dB, the CPU seconds of both encodes,
# and Kavori's wall time against the peer route's (ffmpeg + dvdauthor).
#
# BUILD_DIR (default: build) must hold tests/test_engine_slow (release build).
# KAVORI_QBENCH_MATERIALS picks materials by name (default: all six); "cuts"
# (not among them) puts the five PAL materials one after another, for
# measuring what I pictures at hard cuts would gain; "static" (not among them
# either) is full-frame coloured static over a dark gradient.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
driver="$build/tests/test_engine_slow"
[ -x "$driver" ] || { echo "missing $driver (build the test_engine_slow target)" >&2; exit 1; }
for tool in ffmpeg ffprobe dvdauthor /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

secs=${KAVORI_QBENCH_SECONDS:-30}
rates=${KAVORI_QBENCH_RATES:-"4700000 8000000"}
materials=${KAVORI_QBENCH_MATERIALS:-"grain pan animation head dark film"}
work=$(mktemp -d /tmp/kavori-qbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }

# The sources: nearly lossless (x264 at crf 8) so that coding losses of the
# source itself do not count, and without B pictures so that the first
# picture starts at 0 (a later start makes ffmpeg's constant-rate output
# repeat its first picture, and every picture after it would be compared
# with the wrong source picture); a stereo sine for the sound, as PCM (AAC's
# priming samples would move the video's start the same way).
make_material() { # name [seconds] -> $work/<name>.mkv
    local name=$1 len=${2:-$secs} rate=25 v
    case "$name" in
    cuts) # the five PAL materials one after another: a hard cut every fifth of the length
        local part list="$work/cuts.txt"
        : >"$list"
        for part in grain pan animation head dark; do
            make_material "$part" "$(awk -v s="$len" 'BEGIN{print s/5}')"
            mv "$work/$part.mkv" "$work/cut_$part.mkv"
            echo "file '$work/cut_$part.mkv'" >>"$list"
        done
        ff -f concat -safe 0 -i "$list" -c copy "$work/cuts.mkv"
        rm -f "$work"/cut_*.mkv "$list"
        return ;;
    grain) # detail that moves, under strong temporal grain
        v="mandelbrot=size=1280x720:rate=25:start_scale=3:end_scale=0.3,noise=alls=18:allf=t+u" ;;
    pan) # a detailed still crossed at 480 pixels a second
        v="testsrc2=size=3200x720:rate=25,trim=end_frame=1,loop=loop=-1:size=1,noise=alls=24,crop=1280:720:x='mod(t*480\,1920)':y=0" ;;
    animation) # flat colours with sharp edges
        v="color=c=0x3060c0:size=1280x720:rate=25,drawgrid=w=160:h=90:t=4:c=0x102040,drawbox=x='mod(t*300\,1280)':y=100:w=200:h=150:color=0xf0c020:t=fill,drawbox=x=400:y='mod(t*200\,720)':w=120:h=300:color=0x20a040:t=fill,drawbox=x='1000-mod(t*150\,1000)':y=450:w=260:h=180:color=0xe03030:t=fill,drawbox=x='640+300*sin(t*2)':y='300+200*cos(t*3)':w=90:h=90:color=white:t=12" ;;
    head) # a soft background and a slowly swaying shape with light noise
        v="gradients=size=1280x720:rate=25:c0=0x6a5a48:c1=0x2c3440:speed=0.002,drawbox=x='540+20*sin(t)':y=200:w=220:h=520:color=0xc89878:t=fill,gblur=sigma=3,noise=alls=3:allf=t" ;;
    dark) # a dark, slowly turning gradient: banding shows here first
        # (the gradient is made as RGBA: the noise must come after the
        # conversion, or it lands on the packed bytes, alpha included, and
        # turns the picture into green static)
        v="gradients=size=1280x720:rate=25:c0=0x080808:c1=0x303038:speed=0.004,format=yuv420p,noise=alls=1:allf=t" ;;
    static) # (not in the default list) coloured static over a dark gradient: what the dark
        # material made while its noise landed on the packed RGBA bytes
        v="gradients=size=1280x720:rate=25:c0=0x080808:c1=0x303038:speed=0.004,noise=alls=1:allf=t" ;;
    film) # 23.976 fps film with a pan and grain
        rate=24000/1001
        v="testsrc2=size=2560x720:rate=24000/1001,trim=end_frame=1,loop=loop=-1:size=1,noise=alls=16,crop=1280:720:x='mod(t*240\,1280)':y=0,noise=alls=8:allf=t" ;;
    *) echo "unknown material $name" >&2; exit 1 ;;
    esac
    ff -f lavfi -i "$v" -f lavfi -i "sine=f=330:sample_rate=48000" -t "$len" -r "$rate" \
        -c:v libx264 -preset veryfast -crf 8 -bf 0 -pix_fmt yuv420p -c:a pcm_s16le -ac 2 "$work/$name.mkv"
}

# Wall, user and system seconds of a command (GNU time).
timed() { # file command...
    /usr/bin/time -f "%e %U %S" -o "$1" "${@:2}" >/dev/null
}

video_kbits() { # vob -> video rate in kbit/s (payload bytes over duration)
    ffprobe -v error -select_streams v:0 -show_entries packet=size,pts_time -of csv=p=0 "$1" |
        awk -F, -v s="$secs" '{b+=$2} END{printf "%d", b*8/s/1000}'
}

# PSNR of the luma plane and SSIM (all planes) against the source scaled to
# the title's picture size; outputs are brought back to the source's frame
# rate by timestamp, so a repeated picture is compared with its own source.
quality() { # vob source width height fps [film-ours|film-peer] -> "psnr_y ssim"
    local out src="setpts=PTS-STARTPTS" dec="fps=$5,format=yuv420p,setpts=PTS-STARTPTS"
    # Film is compared picture by picture: the source by its picture number,
    # a pulldown stream by its coded pictures, and a stream that repeats
    # pictures to make 29.97 with the repeats taken out again (decimate).
    case "${6:-}" in
    film-ours) src="setpts=N/(24000/1001)/TB" dec="format=yuv420p,setpts=N/(24000/1001)/TB" ;;
    film-peer) src="setpts=N/(24000/1001)/TB" dec="decimate,format=yuv420p,setpts=N/(24000/1001)/TB" ;;
    esac
    out=$(ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi \
        "[1:v]scale=$3:$4:flags=bicubic,format=yuv420p,$src,split[r1][r2];[0:v]$dec,split[o1][o2];[o1][r1]psnr;[o2][r2]ssim" \
        -f null - 2>&1)
    printf '%s %s\n' "$(sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' <<<"$out" | tail -1)" \
        "$(sed -n 's/.*SSIM .*All:\([0-9.]*\).*/\1/p' <<<"$out" | tail -1)"
}

printf '%-9s %5s | %8s %8s | %7s %7s %6s | %6s %6s | %6s %6s | %5s\n' material asked \
    "kv kb/s" "ff kb/s" "kv dB" "ff dB" "diff" "kvSSIM" "ffSSIM" "kv cpu" "ff cpu" wall
for m in $materials; do
    make_material "$m"
    if [ "$m" = film ]; then std=0 target=ntsc-dvd h=480 fps=24000/1001 fmt=NTSC
    else std=1 target=pal-dvd h=576 fps=25 fmt=PAL; fi
    for r in $rates; do
        sync
        timed "$work/t.ours" env KAVORI_BENCH_INPUT="$work/$m.mkv" KAVORI_BENCH_OUTPUT="$work/ours" \
            KAVORI_BENCH_RATE="$r" KAVORI_BENCH_STANDARD="$std" QT_QPA_PLATFORM=offscreen \
            "$driver" --gtest_also_run_disabled_tests --gtest_filter='Bench.DISABLED_Convert'
        ours_vob="$work/ours/VIDEO_TS/VTS_01_1.VOB"
        kv=$(video_kbits "$ours_vob")
        sync
        timed "$work/t.peer" bash -c "ffmpeg -nostdin -hide_banner -loglevel error -y -i '$work/$m.mkv' \
            -target $target -aspect 16:9 -b:v ${kv}k -c:a ac3 -b:a 192k '$work/peer.mpg' &&
            VIDEO_FORMAT=$fmt dvdauthor -o '$work/ref' -t '$work/peer.mpg' >/dev/null 2>&1 &&
            VIDEO_FORMAT=$fmt dvdauthor -o '$work/ref' -T >/dev/null 2>&1"
        fv=$(video_kbits "$work/peer.mpg")
        mode_ours="" mode_peer=""
        if [ "$m" = film ]; then mode_ours=film-ours mode_peer=film-peer; fi
        read -r kp ks <<<"$(quality "$ours_vob" "$work/$m.mkv" 720 "$h" "$fps" "$mode_ours")"
        read -r fp fs <<<"$(quality "$work/peer.mpg" "$work/$m.mkv" 720 "$h" "$fps" "$mode_peer")"
        read -r ow ou os <"$work/t.ours"
        read -r pw pu ps <"$work/t.peer"
        printf '%-9s %5d | %8d %8d | %7.2f %7.2f %+6.2f | %6.4f %6.4f | %6.1f %6.1f | %5.2f\n' "$m" \
            $((r / 1000)) "$kv" "$fv" "$kp" "$fp" "$(awk -v a="$kp" -v b="$fp" 'BEGIN{print a-b}')" \
            "$ks" "$fs" "$(awk -v u="$ou" -v s="$os" 'BEGIN{print u+s}')" \
            "$(awk -v u="$pu" -v s="$ps" 'BEGIN{print u+s}')" "$(awk -v a="$ow" -v b="$pw" 'BEGIN{print a/b}')"
        rm -rf "$work/ours" "$work/ref" "$work/peer.mpg"
    done
    rm -f "$work/$m.mkv"
done
echo "kv = Kavori, ff = ffmpeg -target at Kavori's written video rate; cpu = user+system seconds of the"
echo "whole conversion; wall = Kavori's wall time / (ffmpeg + dvdauthor). PSNR-Y and SSIM against the"
echo "source scaled to 720x576 (PAL) or 720x480 (NTSC, compared at the film's 23.976 fps)."
echo "targets: mean PSNR-Y over the five PAL materials >= +0.5 dB, none below 0; film to NTSC >= +1 dB"
