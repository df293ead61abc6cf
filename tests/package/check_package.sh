#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user's system
# would see it: the file name, the control fields, the files it holds, that
# the desktop entry and the AppStream data validate, that the manual pages
# render without warnings and name every setting, that the bash completion
# loads and completes, that both programs answer --version/--help without a
# display, that apt can resolve its dependencies, and that lintian finds no
# error.
#
#   check_package.sh BUILD_DIR VERSION
#
# Every tool used here is installed by scripts/install-deps.sh; a missing one
# is a failure.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
work=$build/package-test
fails=0

fail() {
    echo "FAIL: $*" >&2
    fails=$((fails + 1))
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: the tool $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    done
}
need cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli man groff lintian apt-get bash

rm -rf "$work"
mkdir -p "$work"

# --- the package ---
if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the package" >&2
    exit 1
fi
deb=$work/kavori_${version}_amd64.deb
[ -f "$deb" ] || { ls -l "$work" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kavori ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is \"$(field Architecture)\""
[ "$(field Section)" = video ] || fail "Section is \"$(field Section)\", not video"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
depends=$(field Depends)
# The libraries the programs link, as dpkg-shlibdeps names their packages, and
# the tools and fonts they use at run time.
for dep in libc6 libstdc++6 libavcodec59 libavformat59 libswscale6 libswresample4 libburn4 \
           libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6multimedia6 genisoimage fonts-dejavu-core; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
description=$(field Description)
synopsis=$(head -n1 <<<"$description")
[ -n "$synopsis" ] && [ ${#synopsis} -lt 80 ] || fail "the synopsis \"$synopsis\" is empty or too long"
[ "$(wc -l <<<"$description")" -ge 4 ] || fail "the description has no long text: $description"

# --- contents ---
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$work/files.txt"
for f in /usr/bin/kavori /usr/bin/kavori-cli \
         /usr/share/applications/kavori.desktop \
         /usr/share/metainfo/org.kavori.kavori.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/kavori.svg \
         /usr/share/man/man1/kavori.1.gz /usr/share/man/man1/kavori-cli.1.gz \
         /usr/share/bash-completion/completions/kavori-cli \
         /usr/share/kavori/help/index.html /usr/share/kavori/help/index.fr.html \
         /usr/share/kavori/lang/KVR_0000040C.SPK /usr/share/kavori/lang/KVR_00000409.SPK \
         /usr/share/doc/kavori/copyright /usr/share/doc/kavori/changelog.gz; do
    grep -qxF "$f" "$work/files.txt" || fail "the package lacks $f"
done
outside=$(grep -v '^/$' "$work/files.txt" | grep -v '^/usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
grep -q "$build" "$work/files.txt" && fail "the package holds build paths"

root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share

# Every picture a help page shows is in the package.
for page in "$share"/kavori/help/index.html "$share"/kavori/help/index.fr.html; do
    count=0
    while IFS= read -r src; do
        count=$((count + 1))
        [ -f "$(dirname "$page")/$src" ] || fail "$(basename "$page") shows $src, which the package lacks"
    done < <(grep -o 'src="[^"]*"' "$page" | sed 's/^src="//; s/"$//')
    [ "$count" -ge 3 ] || fail "$(basename "$page") shows $count pictures"
    # Every link inside the page leads to a part of it.
    while IFS= read -r anchor; do
        grep -q "id=\"$anchor\"" "$page" || fail "$(basename "$page") links to #$anchor, which it lacks"
    done < <(grep -o 'href="#[^"]*"' "$page" | sed 's/^href="#//; s/"$//')
done

# --- desktop entry and AppStream data ---
desktop-file-validate "$share/applications/kavori.desktop" || fail "desktop-file-validate refuses the desktop entry"
for key in MimeType Keywords Actions; do
    grep -q "^$key=" "$share/applications/kavori.desktop" || fail "the desktop entry has no $key="
done
grep -q '^MimeType=.*video/x-matroska;' "$share/applications/kavori.desktop" || fail "the desktop entry does not open Matroska files"
appstreamcli validate --no-net --pedantic "$share/metainfo/org.kavori.kavori.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli refuses the metainfo"; }
grep -q '<launchable type="desktop-id">kavori.desktop</launchable>' "$share/metainfo/org.kavori.kavori.metainfo.xml" ||
    fail "the metainfo does not name the desktop entry"

# --- manual pages ---
for page in kavori kavori-cli; do
    file=$share/man/man1/$page.1.gz
    if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.warnings"; then
        fail "man could not render $page.1"
    fi
    if [ -s "$work/$page.warnings" ]; then
        cat "$work/$page.warnings" >&2
        fail "$page.1 renders with warnings"
    fi
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
        grep -q "^$section" "$work/$page.txt" || fail "$page.1 has no $section section"
    done
    grep -q 'kavori/kavori.log' "$work/$page.txt" || fail "$page.1 does not say where the log is"
done
for sub in probe project burn check --list-writers --workdir --set --save --device --iso --speed --volume --yes -file -fl; do
    grep -qw -e "$sub" "$work/kavori-cli.txt" || fail "kavori-cli.1 does not explain $sub"
done

# --- bash completion ---
completion=$share/bash-completion/completions/kavori-cli
# A kavori-cli that reports one writer, for --device.
mkdir -p "$work/stub" "$work/files/folder"
printf '#!/bin/sh\n[ "$1" = --list-writers ] && echo "D: TEST WRITER (/dev/sr9)"\n' >"$work/stub/kavori-cli"
chmod +x "$work/stub/kavori-cli"
touch "$work/files/clip.AVI" "$work/files/film.mkv" "$work/files/notes.txt" "$work/files/disc.kavori" "$work/files/disc.ISO"
# complete LINE: what Tab offers at the end of LINE, one a line, sorted.
cat >"$work/complete.bash" <<'EOF'
source "$1"
# What an interactive bash splits words at (a script's bash may leave it unset).
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
complete -p kavori-cli >/dev/null || { echo "no completion registered" >&2; exit 1; }
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _kavori_cli kavori-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
case $2 in
    settings) _kavori_cli_settings ;;
    *) complete_line "$2" ;;
esac
EOF
complete_at() { (cd "$work/files" && PATH="$work/stub:$PATH" bash "$work/complete.bash" "$completion" "$1"); }
expect() {
    local line=$1 want=$2 got
    if ! got=$(complete_at "$line" 2>&1); then
        fail "the completion of \"$line\" failed: $got"
    elif [ "$got" != "$(printf '%b' "$want")" ]; then
        fail "\"$line\" completes to [$(echo $got)], not [$(printf '%b' "$want" | tr '\n' ' ')]"
    fi
}
expect "kavori-cli pro" 'probe\nproject'
expect "kavori-cli --set TvFmt_Vid" 'TvFmt_Video_Standard='
expect "kavori-cli --set tvfmt_tv" 'TvFmt_TV_Screen='
expect "kavori-cli --set TvFmt_Video_Standard=vs_force" 'vs_forcentsc\nvs_forcepal'
expect "kavori-cli --set=Burn_On_Dvd=F" 'False'
expect "kavori-cli --device " '/dev/sr9\nD'
expect "kavori-cli --speed 2" '2.4x\n2x'
expect "kavori-cli burn folder --vo" '--volume'
expect "kavori-cli " 'burn\ncheck\nclip.AVI\ndisc.kavori\nfilm.mkv\nfolder\nprobe\nproject'
expect "kavori-cli check " 'disc.ISO\nfolder'
expect "kavori-cli probe " 'clip.AVI\nfilm.mkv\nfolder'
expect "kavori-cli project film.mkv --s" '--save\n--set'
expect "kavori-cli project --version" '--version'
expect "kavori-cli --list" '--list-writers'
# Every setting the completion offers is explained or listed in the manual page.
settings=$(complete_at settings) || fail "the completion has no setting list"
[ "$(wc -l <<<"$settings")" -ge 30 ] || fail "the completion offers only $(wc -l <<<"$settings") settings"
for name in $settings; do
    grep -qw -e "$name" "$work/kavori-cli.txt" || fail "kavori-cli.1 does not name the setting $name"
done

# --- the programs, as installed, without a display ---
version_line=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/kavori-cli" --version 2>&1 | head -n1) ||
    fail "kavori-cli --version failed"
[ "$version_line" = "kavori-cli $version" ] || fail "kavori-cli --version says \"$version_line\""
for arg in --version --help; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$root/usr/bin/kavori" $arg 2>&1) ||
        fail "kavori $arg failed without a display: $out"
done
[ "$(env -u DISPLAY "$root/usr/bin/kavori" --version 2>&1 | head -n1)" = "kavori $version" ] ||
    fail "kavori --version does not begin with \"kavori $version\""
env -u DISPLAY "$root/usr/bin/kavori" --help 2>&1 | grep -q '^usage: kavori' || fail "kavori --help prints no usage"

# --- apt can install it: every dependency resolves ---
if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log" >&2
    fail "apt cannot resolve the package's dependencies"
fi

# --- lintian: no errors ---
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
if grep -q '^E: ' "$work/lintian.log"; then
    grep '^E: ' "$work/lintian.log" >&2
    fail "lintian reports errors"
fi

if [ "$fails" -gt 0 ]; then
    echo "$fails check(s) failed" >&2
    exit 1
fi
echo "package $deb: all checks passed"
