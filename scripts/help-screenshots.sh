#!/usr/bin/env bash
# Takes the pictures of the help guide with the desktop program itself, on an
# X server of its own (Xvfb), in English and in French:
#
#   scripts/help-screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds the built kavori (default: build); the pictures go to
# OUT_DIR/en and OUT_DIR/fr (default: data/help/images). The program runs with
# a configuration, a home and a working folder of its own, on two short clips
# made here with ffmpeg; it is driven with xdotool through its menus (the
# first menu, then the arrow keys, so that the same steps work in every
# language) and pictured with ffmpeg's X11 grabber. The pictures are stored as
# palette PNGs, which keeps them small enough to live in the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-data/help/images}
kavori=$build/kavori
for tool in Xvfb xdotool ffmpeg; do
    command -v "$tool" >/dev/null || { echo "help-screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$kavori" ] || { echo "help-screenshots: no $kavori; build it first" >&2; exit 1; }
kavori=$(cd "$(dirname "$kavori")" && pwd)/kavori
mkdir -p "$out"
out=$(cd "$out" && pwd)

tmp=$(mktemp -d /tmp/kavori-help.XXXXXX)
xvfb_pid= kavori_pid=
cleanup() {
    [ -n "$kavori_pid" ] && kill "$kavori_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# --- two short clips and a subtitle file ---
clips=$tmp/Videos
mkdir -p "$clips"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=120" \
    -f lavfi -i "sine=frequency=440:duration=120" \
    -c:v libx264 -preset ultrafast -crf 32 -c:a aac -b:a 48k -shortest "$clips/Holiday.mkv"
ffmpeg -v error -y -f lavfi -i "smptebars=size=352x288:rate=25:duration=60" \
    -f lavfi -i "sine=frequency=220:duration=60" \
    -c:v mpeg4 -q:v 8 -c:a libmp3lame -b:a 64k -shortest "$clips/Birthday.avi"
printf '1\n00:00:01,000 --> 00:00:04,000\nHappy birthday!\n\n2\n00:00:05,000 --> 00:00:08,000\nMake a wish.\n' \
    >"$clips/Birthday.srt"

# --- the X server ---
display=
for n in $(seq 70 99); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "help-screenshots: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

# The first visible window named $1 (a pattern), waiting up to $2 seconds.
find_window() {
    local pattern=$1 seconds=${2:-20} w
    for _ in $(seq $((seconds * 5))); do
        w=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.2
    done
    echo "help-screenshots: no window \"$pattern\" appeared" >&2
    return 1
}
# A visible window other than the main window $1 (a dialog), waiting up to $2 s.
find_dialog() {
    local main=$1 seconds=${2:-20} w
    for _ in $(seq $((seconds * 5))); do
        for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
            [ "$w" != "$main" ] && { echo "$w"; return 0; }
        done
        sleep 0.2
    done
    echo "help-screenshots: no dialog appeared" >&2
    return 1
}
# Pictures window $1 into $2 as a palette PNG.
shoot() {
    xdotool mousemove 1020 764
    sleep 0.4
    ffmpeg -v error -y -f x11grab -draw_mouse 0 -window_id "$1" -i "$display" -frames:v 1 "$tmp/raw.png"
    ffmpeg -v error -y -i "$tmp/raw.png" \
        -vf "split[a][b];[a]palettegen=max_colors=96:stats_mode=single[p];[b][p]paletteuse=dither=none" \
        -frames:v 1 "$2"
    echo "  $(basename "$(dirname "$2")")/$(basename "$2")"
}
# Opens the main menu number $1 (0: File, 1: Action, 2: Settings, 3: Window)
# and chooses its item number $2 (0: the first).
menu() {
    local i
    xdotool mousemove 20 8 click 1
    sleep 0.4
    for ((i = 0; i < $1; i++)); do xdotool key Right; sleep 0.1; done
    for ((i = 0; i < $2; i++)); do xdotool key Down; sleep 0.1; done
    xdotool key Return
    sleep 0.6
}

shoot_language() {
    local lang=$1 locale=$2 dir=$out/$1 home=$tmp
    rm -rf "$home/Documents"
    mkdir -p "$dir" "$home/Documents" "$tmp/config-$1" "$tmp/state-$1" "$tmp/data-$1"
    echo "$lang:"
    HOME=$home KAVORI_CONFIG_DIR=$tmp/config-$lang XDG_STATE_HOME=$tmp/state-$lang XDG_DATA_HOME=$tmp/data-$lang \
        XDG_RUNTIME_DIR=$tmp LANG=$locale LC_ALL=$locale LANGUAGE= \
        "$kavori" "$clips/Holiday.mkv" "$clips/Birthday.avi" >"$tmp/kavori-$lang.log" 2>&1 &
    kavori_pid=$!
    local main
    main=$(find_window '^Kavori$')
    xdotool windowmove "$main" 0 0 windowsize "$main" 960 680
    sleep 3 # the two files are probed

    # Window > Video Preview and Information (the log comes for the
    # conversion: the two panels on the right then have the whole height).
    menu 3 0
    menu 3 1
    # Open both segments and the subtitles of the second (rows of 22 pixels),
    # then select the first, which the preview and the information show.
    xdotool mousemove 120 52 click 1 key Right
    sleep 0.3
    xdotool mousemove 120 162 click 1 key Right
    sleep 0.3
    xdotool mousemove 140 206 click 1 key Right
    sleep 0.3
    xdotool mousemove 120 52 click 1
    sleep 2
    shoot "$main" "$dir/main-window.png"

    # Settings > General, then each page in turn.
    menu 2 0
    local options page
    options=$(find_dialog "$main")
    sleep 0.5
    for page in general language chapters authoring tv-format burning subtitles audio encoding; do
        case $page in
            general | chapters | tv-format | burning | subtitles | encoding) shoot "$options" "$dir/options-$page.png" ;;
        esac
        xdotool key ctrl+Tab
        sleep 0.4
    done
    xdotool key Escape
    sleep 0.5

    # Action > Convert with the log in place of the information: the running
    # conversion, then the burn dialog that follows it (Burn result to DVD is
    # on by default).
    menu 3 1
    menu 3 2
    menu 1 0
    sleep 2.5
    shoot "$main" "$dir/converting.png"
    local burn
    burn=$(find_dialog "$main" 300)
    sleep 1
    shoot "$burn" "$dir/burn-dialog.png"
    kill "$kavori_pid"
    wait "$kavori_pid" 2>/dev/null || true
    kavori_pid=
}

shoot_language en en_US.UTF-8
shoot_language fr fr_FR.UTF-8
du -sh "$out"
