#!/usr/bin/env bash
# The Debian package as a Linux musician meets it: checked by Debian's own tools, installed with
# apt-get, started from the desktop's command as an unprivileged user, found by plug-in hosts in
# the system folders, and removed without leaving a file of its own behind.
#   package_test.sh DEB STATE_TOOL MAKE_SAMPLE PLUGIN_HOST
# Installs the package on this machine (as root, or through sudo) and removes it at the end; a
# velmorra package already installed is left alone and the test stops.
set -euo pipefail

DEB=$(realpath "$1") STATE_TOOL=$2 MAKE_SAMPLE=$3 PLUGIN_HOST=$4
VERSION=$(sed -n 's/^project(Velmorra VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
LV2_URI="https://velmorra.example/plugins/velmorra"
WORK=$(mktemp -d)
chmod 755 "$WORK"
XVFB_PID="" JACKD_PID="" APP_PID="" INSTALLED=0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

cleanup() {
    # The package goes first, whatever state the programs are in; a program that ignores SIGTERM
    # gets SIGKILL after five seconds.
    if [ "$INSTALLED" -eq 1 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velmorra >/dev/null 2>&1 || true
    fi
    for pid in $APP_PID $JACKD_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
        alive=0
        for pid in $APP_PID $JACKD_PID $XVFB_PID; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for pid in $APP_PID $JACKD_PID $XVFB_PID; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log" >&2; exit 1; }
pass() { echo "ok: $*"; }

[ -f "$DEB" ] || fail "no package at $1"
[ -n "$VERSION" ] || fail "cannot read the version from CMakeLists.txt"

# --- What Debian's tools say --------------------------------------------------------------------
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = velmorra ] || fail "the package is named $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "the package's version $(field Version) is not the project's $VERSION"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ "$(basename "$DEB")" = "velmorra_${VERSION}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$DEB")"
for library in libc6 libx11-6 libxrandr2 libxinerama1; do
    field Depends | grep "$library" >/dev/null || fail "the dependencies lack $library: $(field Depends)"
done
[ "$(field Recommends)" = "jackd2 | pipewire-jack" ] || fail "recommends $(field Recommends)"
field Depends | grep -Eq 'jackd|pipewire' && fail "JACK is required, not recommended: $(field Depends)"
pass "control: velmorra $VERSION $(field Architecture), depends on $(field Depends | tr ',' '\n' | wc -l) libraries, recommends JACK"

# Lintian's errors fail the test; what else it says is printed (the note on the package says
# why each kept tag stays).
lintian_status=0
lintian --fail-on error --display-info "$DEB" >"$WORK/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$WORK/lintian.txt" | sed 's/^/  lintian: /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors"
pass "lintian: no errors ($(grep -c '^W:' "$WORK/lintian.txt" || true) warnings)"

mkdir "$WORK/tree"
dpkg-deb -x "$DEB" "$WORK/tree"
desktop-file-validate "$WORK/tree/usr/share/applications/velmorra.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=velmorra %F' "$WORK/tree/usr/share/applications/velmorra.desktop" || fail "the desktop entry's Exec"
grep -qx 'GenericName=Granular Synthesizer' "$WORK/tree/usr/share/applications/velmorra.desktop" \
    || fail "the desktop entry's GenericName"
appstreamcli validate --no-net "$WORK/tree/usr/share/metainfo/"*.metainfo.xml >"$WORK/appstream.txt" 2>&1 \
    || { cat "$WORK/appstream.txt"; fail "appstreamcli validate"; }
pass "desktop-file-validate and appstreamcli validate accept the desktop entry and the metainfo"

for path in usr/bin/velmorra usr/lib/vst3/Velmorra.vst3/Contents/$(uname -m)-linux/Velmorra.so \
    usr/lib/lv2/Velmorra.lv2/manifest.ttl usr/share/icons/hicolor/scalable/apps/velmorra.svg \
    usr/share/doc/velmorra/copyright usr/share/doc/velmorra/changelog.gz usr/share/man/man1/velmorra.1.gz; do
    [ -f "$WORK/tree/$path" ] || fail "the package lacks /$path"
done
[ -d "$WORK/tree/usr/share/velmorra/Packs" ] || fail "the package lacks the all-users packs folder"
for size in 16 22 24 32 48 64 128 256 512; do
    png="$WORK/tree/usr/share/icons/hicolor/${size}x${size}/apps/velmorra.png"
    [ -f "$png" ] || fail "no ${size} px icon"
    # Width and height sit at bytes 16-23 of a PNG's header.
    [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')" = "$size $size" ] \
        || fail "the ${size} px icon has another size"
done
zcat "$WORK/tree/usr/share/doc/velmorra/changelog.gz" | sed -n 1p | grep "^velmorra ($VERSION) " >/dev/null \
    || fail "the changelog's newest entry is not $VERSION"
while IFS= read -r elf; do
    readelf -S "$elf" | grep '\.symtab' >/dev/null && fail "$elf keeps its symbols"
done < <(find "$WORK/tree" -type f \( -name velmorra -o -name '*.so' \))
pass "the files are in place: app, both bundles, icons at 9 sizes and as SVG, docs, manual page; all stripped"

# --- Installed with apt-get ---------------------------------------------------------------------
if dpkg-query -W -f='${Status}' velmorra 2>/dev/null | grep -q "install ok installed"; then
    fail "velmorra is installed on this machine already; remove it first (the test removes what it installs)"
fi
INSTALLED=1
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$DEB" >"$WORK/apt.log" 2>&1 \
    || { cat "$WORK/apt.log"; fail "apt-get install"; }
[ "$(command -v velmorra)" = /usr/bin/velmorra ] || fail "velmorra is not on the PATH"
dpkg -L velmorra >"$WORK/files.txt"
pass "apt-get installed it: $(grep -c . "$WORK/files.txt") paths"

# The rest runs as an unprivileged user where the test runs as root (as CI does): root reads
# anything, so a file installed for root alone would pass unseen.
# AS_USER is a command prefix, not a function, so that a program started in the background
# keeps its own process id (the one SIGTERM is sent to).
USER_HOME="$WORK/home"
mkdir -p "$USER_HOME"
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$USER_HOME"
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$USER_HOME")
else
    AS_USER=(env HOME="$USER_HOME")
fi

for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NUMBER=$n; break; fi
done
[ -n "${DISPLAY_NUMBER:-}" ] || fail "no free X display number"
export DISPLAY=":$DISPLAY_NUMBER"
timeout 900 Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export JACK_DEFAULT_SERVER="velmorra-package-$$"
"${AS_USER[@]}" timeout 900 jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && "${AS_USER[@]}" jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && break
    sleep 0.1
done
"${AS_USER[@]}" jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 || fail "jackd did not start: $(cat "$WORK/jackd.log")"

# Started as the desktop entry starts it, with a file to open; SIGTERM (a logout) saves the state.
"$MAKE_SAMPLE" "$WORK/pad.wav" 2 || fail "could not make the test sample"
chmod 644 "$WORK/pad.wav"
"${AS_USER[@]}" velmorra "$WORK/pad.wav" >"$WORK/app.log" 2>&1 &
APP_PID=$!
timeout 30 xdotool search --sync --onlyvisible --name '^Velmorra$' >/dev/null || fail "the window did not open"
"${AS_USER[@]}" jack_lsp -s "$JACK_DEFAULT_SERVER" | grep '^Velmorra:out_1$' >/dev/null || fail "the app is not on the JACK server"
sleep 3
kill -TERM "$APP_PID"
for _ in $(seq 1 200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the app did not quit on SIGTERM"
code=0; wait "$APP_PID" || code=$?
APP_PID=""
[ "$code" -eq 0 ] || fail "the app exited with code $code"
SETTINGS="$USER_HOME/.config/Velmorra/Velmorra.settings"
[ -f "$SETTINGS" ] || fail "no settings saved"
[ "$("$STATE_TOOL" attribute "$SETTINGS" samplePath)" = "$WORK/pad.wav" ] || fail "the opened file is not on track 1"
pass "velmorra started as an unprivileged user, joined JACK, opened the file it was given and saved it on SIGTERM"

# Hosts find the plug-ins in the system folders (no copy in the home folder).
"${AS_USER[@]}" lv2ls | grep -x "$LV2_URI" >/dev/null || fail "lv2ls does not list $LV2_URI"
"${AS_USER[@]}" lv2info "$LV2_URI" | grep '/usr/lib/lv2/Velmorra.lv2/' >/dev/null || fail "lv2info finds the plug-in elsewhere"
pass "lv2ls lists $LV2_URI from /usr/lib/lv2"
cp "$PLUGIN_HOST" "$WORK/plugin-host" && chmod 755 "$WORK/plugin-host"
"${AS_USER[@]}" timeout 300 "$WORK/plugin-host" /usr/lib/vst3/Velmorra.vst3 >"$WORK/host.log" 2>&1 \
    || { cat "$WORK/host.log"; fail "the plug-in host test failed on /usr/lib/vst3/Velmorra.vst3"; }
sed 's/^/  host: /' "$WORK/host.log"
pass "the plug-in host test loaded and played /usr/lib/vst3/Velmorra.vst3"

# --- Removed ------------------------------------------------------------------------------------
as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velmorra >"$WORK/apt.log" 2>&1 \
    || { cat "$WORK/apt.log"; fail "apt-get remove"; }
INSTALLED=0
left=""
while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # A folder stays only while it is shared: another package owns it or it holds others' files.
        if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then left+=" $path"; fi
        case "$path" in */Velmorra.vst3* | */Velmorra.lv2* | /usr/share/velmorra* | /usr/share/doc/velmorra) left+=" $path" ;; esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=" $path"
    fi
done <"$WORK/files.txt"
[ -z "$left" ] || fail "apt-get remove left:$left"
[ -f "$SETTINGS" ] || fail "removing the package took the user's settings"
pass "apt-get remove left no file of the package behind, and the user's settings stay"
