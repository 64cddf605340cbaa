#!/usr/bin/env bash
# End-to-end tests of the application shell: the real app under Xvfb with a JACK server on
# its dummy driver, each run with a temporary HOME.
#   app_lifecycle.sh APP STATE_TOOL CLOSE_TOOL PROBE_TOOL CASE
#                    [SHOT_TOOL SHOT_DIR LEVEL_TOOL DIALOG_TOOL SNAPSHOT_CHECK MAKE_SAMPLE]
#       CASE: quit-and-restore | bad-settings | full-state | autosave | pages | play | audio-dialog
#             | snapshot-pass | menu-snapshots | frames | selfcheck | lv2-jalv | plugin-host
#             | quick-click | control-menu | recorder | window-fits | quit-dialog | open-file
#             | rest-and-wake
set -euo pipefail

APP=$1 STATE_TOOL=$2 CLOSE_TOOL=$3 PROBE_TOOL=$4 CASE=$5 SHOT_TOOL=${6:-} SHOT_DIR=${7:-} LEVEL_TOOL=${8:-} DIALOG_TOOL=${9:-}
SNAPSHOT_CHECK=${10:-} MAKE_SAMPLE=${11:-} PLUGIN_DIR=${12:-} PLUGIN_HOST=${13:-}
# Height of the window's content: the panel at its stored scale (1.0 in a fresh home).
EDITOR_HEIGHT=520
# The middle of track key 1, in window coordinates (the panel at scale 1.0).
TRACK1_KEY_X=640 TRACK1_KEY_Y=395
WORK=$(mktemp -d)
XVFB_PID="" JACKD_PID="" APP_PID="" METRO_PID=""

cleanup() {
    [ -z "$METRO_PID" ] || kill -KILL "$METRO_PID" 2>/dev/null || true
    for pid in $APP_PID $JACKD_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $APP_PID $JACKD_PID $XVFB_PID; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log" >&2; exit 1; }
pass() { echo "ok: $*"; }

# A display and a JACK server of our own, on names nobody else uses.
for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NUMBER=$n; break; fi
done
[ -n "${DISPLAY_NUMBER:-}" ] || fail "no free X display number"
export DISPLAY=":$DISPLAY_NUMBER"
# Both services end by themselves after a few minutes, should this script be killed outright.
timeout 300 Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!

# JACK keeps a small shared registry of servers; servers that died without cleaning up stay in
# it until it is full. With no JACK server running at all, nothing in it is alive.
if ! pgrep -x jackd >/dev/null 2>&1 && ! pgrep -x jackdbus >/dev/null 2>&1; then
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack_sem.* /dev/shm/jack-[0-9]* /dev/shm/jack_db-* 2>/dev/null || true
fi
export JACK_DEFAULT_SERVER="velmorra-e2e-$$"
timeout 300 jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!

for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && break
    sleep 0.1
done
jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 || fail "jackd did not start: $(cat "$WORK/jackd.log")"
# No window manager runs here: create its atoms, as one would, so that the app's window
# announces WM_DELETE_WINDOW and a close request can reach it.
"$CLOSE_TOOL" --prepare || fail "cannot reach the X server"

settings_of() { echo "$1/.config/Velmorra/Velmorra.settings"; }

# The selected track and every track's source in the state stored under home $1, for a failure's
# message: which track got what tells a load that went astray from one that never happened.
sources_of() {
    local settings t out key
    settings=$(settings_of "$1")
    out="selectedTrack=$("$STATE_TOOL" attribute "$settings" selectedTrack || true) (counted from 0):"
    for t in 1 2 3 4; do
        key=samplePath; [ "$t" -eq 1 ] || key="t${t}_samplePath"
        out="$out t$t='$("$STATE_TOOL" attribute "$settings" "$key" || true)'"
    done
    echo "$out"
}

# Starts the app with HOME=$1 (and the arguments after it) and waits for its window; WINDOW
# holds the window id.
start_app() {
    local home=$1; shift
    HOME="$home" "$APP" "$@" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    WINDOW=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmorra$' | head -n 1) \
        || fail "the window did not open"
}

# Waits for the app to end and checks that it ended cleanly.
wait_for_exit() {
    local code=0
    for _ in $(seq 1 200); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "the app did not quit"
    wait "$APP_PID" || code=$?
    APP_PID=""
    [ "$code" -eq 0 ] || fail "the app exited with code $code"
}

# The pointer moves over the window after the request: the resulting events wake the app's
# event loop, so a client message already queued on its connection is read even when
# nothing else would happen. The window may be gone by then; failures of the nudge are fine.
close_window() {
    "$CLOSE_TOOL" "$WINDOW" || fail "could not send WM_DELETE_WINDOW"
    timeout 3 xdotool mousemove --window "$WINDOW" --sync 10 10 >/dev/null 2>&1 || true
    timeout 3 xdotool mousemove --window "$WINDOW" 20 20 >/dev/null 2>&1 || true
    wait_for_exit
}
terminate() { kill -TERM "$APP_PID"; wait_for_exit; }

expect_param() {
    local value
    value=$("$STATE_TOOL" get "$(settings_of "$1")" "$2") || fail "cannot read $2 from $(settings_of "$1")"
    awk -v a="$value" -v b="$3" 'BEGIN { exit !(a - b < 0.01 && b - a < 0.01) }' \
        || fail "$2 is $value, expected $3"
}

expect_key() { grep -q "name=\"$2\"" "$(settings_of "$1")" || fail "settings lack \"$2\""; }

expect_jack_connections() {
    local ports
    ports=$(jack_lsp -s "$JACK_DEFAULT_SERVER" -c)
    for port in Velmorra:out_1 Velmorra:out_2 Velmorra:in_1 Velmorra:in_2; do
        echo "$ports" | awk -v p="$port" '$0 == p { getline; if ($0 ~ /^ /) found = 1 } END { exit !found }' \
            || fail "$port is missing or not connected: $ports"
    done
}

# The window is exactly the editor: the wrapper's input-muted strip (30 px of light goldenrod
# yellow above the editor) neither shows nor takes room. Retried while the window lays out.
expect_no_strip() {
    local width=0 height=0 strip_rows=0
    for _ in $(seq 1 30); do
        read -r width height strip_rows < <("$PROBE_TOOL" "$WINDOW" 2>/dev/null || echo 0 0 0) || true
        [ "$strip_rows" -eq 0 ] && [ "$height" -eq "$EDITOR_HEIGHT" ] && return 0
        sleep 0.1
    done
    [ "$width" -gt 0 ] || fail "could not read window $WINDOW: $("$PROBE_TOOL" "$WINDOW" 2>&1)"
    [ "$strip_rows" -eq 0 ] || fail "the input-muted strip shows: $strip_rows rows of its colour in ${width}x$height"
    fail "the window is ${width}x$height, expected the editor's height $EDITOR_HEIGHT"
}

expect_centred() {
    local x y w h
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    x=$X y=$Y w=$WIDTH h=$HEIGHT
    [ $((x + w / 2 - 640)) -le 40 ] && [ $((640 - x - w / 2)) -le 40 ] \
        && [ $((y + h / 2 - 400)) -le 60 ] && [ $((400 - y - h / 2)) -le 60 ] \
        || fail "window at $x,$y size ${w}x$h is not centred on 1280x800"
}

# Starts the app with HOME=$1 (made here) and the built-in sine on track 1, its outputs connected.
start_with_sine() {
    home=$1; mkdir -p "$home"
    start_app "$home"
    close_window
    "$STATE_TOOL" property "$(settings_of "$home")" samplePath builtin:sine || fail "could not give track 1 a sine"
    start_app "$home"
    expect_jack_connections
    sleep 1
}

# Records the app's outputs into $1 for $2 seconds in the background; REC_PID is the recorder.
record_output() {
    timeout 20 jack_rec -f "$1" -d "$2" Velmorra:out_1 Velmorra:out_2 >"$WORK/rec.log" 2>&1 &
    REC_PID=$!
}

# Runs the app in a capture mode (the environment given as NAME=VALUE arguments) with HOME=$1
# and waits for it to quit by itself.
run_mode() {
    local home=$1 code=0; shift
    env HOME="$home" "$@" "$APP" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    for _ in $(seq 1 600); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "the app did not finish its capture mode"
    wait "$APP_PID" || code=$?
    APP_PID=""
    [ "$code" -eq 0 ] || fail "the capture mode ended with code $code"
}

case "$CASE" in
quit-and-restore)
    home="$WORK/home1"; mkdir -p "$home"
    start_app "$home"
    expect_jack_connections
    pass "window open, two inputs and two outputs connected to JACK"
    expect_no_strip
    pass "the window holds the editor alone, without the input-muted strip"
    close_window
    expect_param "$home" t2_size 120
    for key in filterState audioSetup windowX; do expect_key "$home" "$key"; done
    pass "closing the window saved the state"

    # A parameter missing from the file comes back only if SIGTERM writes the state anew.
    "$STATE_TOOL" set "$(settings_of "$home")" t2_size 333
    "$STATE_TOOL" drop "$(settings_of "$home")" t3_pitch
    "$STATE_TOOL" remove "$(settings_of "$home")" windowX
    start_app "$home"
    terminate
    expect_key "$home" windowX
    expect_param "$home" t2_size 333
    expect_param "$home" t3_pitch 0
    pass "SIGTERM saved the state that the start restored"

    "$STATE_TOOL" set "$(settings_of "$home")" t2_size 444
    "$STATE_TOOL" remove "$(settings_of "$home")" windowX
    start_app "$home"
    close_window
    expect_key "$home" windowX
    expect_param "$home" t2_size 444
    pass "the next start restored it again"

    home2="$WORK/home2"; mkdir -p "$home2"
    start_app "$home2"
    kill -INT "$APP_PID"; wait_for_exit
    "$STATE_TOOL" check "$(settings_of "$home2")" || fail "Ctrl+C did not save the state"
    pass "SIGINT on a first run saved the state"
    ;;
bad-settings)
    home="$WORK/home"; mkdir -p "$home/.config/Velmorra"
    echo "this is not XML <<<" >"$(settings_of "$home")"
    start_app "$home"
    expect_centred
    terminate
    "$STATE_TOOL" check "$(settings_of "$home")" || fail "no good settings file after a bad one"
    pass "a settings file that is not XML starts with defaults and is replaced"

    cat >"$(settings_of "$home")" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="filterState" val="12.garbage"/>
  <VALUE name="audioSetup" val="&lt;&lt;not xml"/>
</PROPERTIES>
XML
    start_app "$home"
    expect_centred
    close_window
    expect_param "$home" t2_size 120
    pass "garbage in filterState and audioSetup starts with defaults and saves a good state"
    ;;
full-state)
    home="$WORK/home"; mkdir -p "$home"
    sounds="$WORK/sounds"
    "$STATE_TOOL" seed "$(settings_of "$home")" "$sounds" || fail "could not seed a state"
    start_app "$home"
    terminate
    "$STATE_TOOL" compare "$(settings_of "$home")" "$sounds/reference.xml" || fail "SIGTERM wrote back another state"
    start_app "$home"
    close_window
    "$STATE_TOOL" compare "$(settings_of "$home")" "$sounds/reference.xml" || fail "closing wrote back another state"
    pass "sources, patterns with locks, scale and selected track came back and were written back"

    rm "$sounds/two.flac"
    start_app "$home"
    terminate
    "$STATE_TOOL" compare "$(settings_of "$home")" "$sounds/reference.xml" || fail "a missing source lost its path"
    pass "a source missing at start keeps its path in the project"
    ;;
autosave)
    home="$WORK/home"; mkdir -p "$home"
    start_app "$home"
    expect_param_near() {
        local value
        value=$("$STATE_TOOL" get "$(settings_of "$1")" "$2") || fail "cannot read $2"
        awk -v a="$value" -v b="$3" 'BEGIN { exit !(a - b < 0.05 && b - a < 0.05) }' || fail "$2 is $value, expected about $3"
    }
    # Alt-click on track key 1 mutes the track; then wait for the autosave.
    timeout 5 xdotool mousemove --window "$WINDOW" --sync "$TRACK1_KEY_X" "$TRACK1_KEY_Y" \
        keydown alt click 1 keyup alt || fail "could not click the window"
    sleep 35
    kill -KILL "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; APP_PID=""
    expect_param_near "$home" mute 1
    pass "a change was on disk 35 s later, before the app was killed"
    start_app "$home"
    terminate
    expect_param_near "$home" mute 1
    pass "the next start brought it back"
    ;;
pages)
    # Each page key shows its page: the window changes with every click, and a picture of
    # every page is left in SHOT_DIR to be looked at.
    [ -n "$SHOT_TOOL" ] && [ -n "$SHOT_DIR" ] || fail "pages needs SHOT_TOOL and SHOT_DIR"
    mkdir -p "$SHOT_DIR"
    home="$WORK/home-pages"; mkdir -p "$home"
    start_app "$home"
    close_window
    # A sound on track 1, so the pages have something to show.
    "$STATE_TOOL" property "$(settings_of "$home")" samplePath builtin:saw || fail "could not give track 1 a saw"
    start_app "$home"
    expect_no_strip
    sleep 1
    previous="$SHOT_DIR/start.png"
    "$SHOT_TOOL" "$WINDOW" "$previous" >/dev/null || fail "could not take a picture of the window"
    i=0
    for page in GRAIN VOICE FILTER SPACE MOD MIX SEQ; do
        # Page key i sits at x 26 + 58 i (50 wide), y 378 (34 high) on the panel.
        timeout 5 xdotool mousemove --window "$WINDOW" --sync $((51 + 58 * i)) 395 click 1 \
            || fail "could not click the $page key"
        shot="$SHOT_DIR/page-$i-$page.png"
        # GRAIN is already showing at the start: only its key's lamp may stay as it was. The
        # others must change the window; a busy machine may take a moment to repaint.
        for _ in $(seq 1 20); do
            sleep 0.3
            changed=$("$SHOT_TOOL" "$WINDOW" "$shot" "$previous") || fail "could not take a picture of $page"
            [ "$i" -eq 0 ] || [ "$changed" -gt 500 ] && break
        done
        [ "$i" -eq 0 ] || [ "$changed" -gt 500 ] || fail "the $page key changed only $changed pixels"
        previous=$shot i=$((i + 1))
    done
    pass "every page key shows its page; pictures in $SHOT_DIR"
    terminate
    ;;
play)
    # The computer keyboard plays: "a" held for a second sounds on the outputs, and the sound
    # dies away after the key is let go.
    [ -n "$LEVEL_TOOL" ] || fail "play needs LEVEL_TOOL"
    start_with_sine "$WORK/home-play"
    timeout 5 xdotool windowfocus --sync "$WINDOW" || fail "could not focus the window"
    record_output "$WORK/out.wav" 6
    sleep 1
    timeout 5 xdotool keydown a || fail "could not press a"
    sleep 0.5
    [ -z "$SHOT_TOOL" ] || "$SHOT_TOOL" "$WINDOW" "$SHOT_DIR/play-key-down.png" >/dev/null || true
    sleep 1
    timeout 5 xdotool keyup a || fail "could not release a"
    wait "$REC_PID" || fail "jack_rec failed: $(cat "$WORK/rec.log")"
    held=$("$LEVEL_TOOL" "$WORK/out.wav" 1.5 2.4) || fail "could not read the recording"
    tail=$("$LEVEL_TOOL" "$WORK/out.wav" 5.3 6.0) || fail "could not read the recording"
    awk -v h="$held" 'BEGIN { exit !(h > -30) }' || fail "holding a played only $held dBFS"
    awk -v t="$tail" 'BEGIN { exit !(t < -60) }' || fail "after the release the sound is still at $tail dBFS"
    pass "a sounded at $held dBFS and fell to $tail dBFS after its release"
    close_window
    ;;
audio-dialog)
    # The settings dialog's content over the dummy JACK server.
    [ -n "$DIALOG_TOOL" ] || fail "audio-dialog needs DIALOG_TOOL"
    picture=""
    [ -z "$SHOT_DIR" ] || { mkdir -p "$SHOT_DIR"; picture="$SHOT_DIR/audio-dialog.png"; }
    report=$(HOME="$WORK" "$DIALOG_TOOL" $picture 2>&1) || fail "$report"
    pass "$report"
    ;;
snapshot-pass)
    [ -n "$SNAPSHOT_CHECK" ] && [ -n "$MAKE_SAMPLE" ] && [ -n "$SHOT_DIR" ] || fail "snapshot-pass needs its tools"
    out="$SHOT_DIR/snapshot-pass"; rm -rf "$out"; mkdir -p "$out"
    "$MAKE_SAMPLE" "$WORK/pad.wav" || fail "could not make the test sample"
    home="$WORK/home-snap"; mkdir -p "$home"
    run_mode "$home" VELMORA_SNAPSHOT_DIR="$out" VELMORA_SNAPSHOT_SAMPLE="$WORK/pad.wav" VELMORA_SNAPSHOT_SEQ=1 \
        VELMORA_SNAPSHOT_HOLD=1
    [ "$(ls "$out" | wc -l)" -eq 31 ] || fail "the pass wrote $(ls "$out" | wc -l) files: $(ls "$out")"
    "$SNAPSHOT_CHECK" pass "$out" || fail "the pictures are not right"
    pass "31 files, every theme and page at 1920x1040, the HOLD check all ok; in $out"
    ;;
lv2-jalv)
    # The LV2 bundle in a real host: lv2info reads it, jalv plays it on the dummy JACK server.
    [ -n "$PLUGIN_DIR" ] && [ -n "$LEVEL_TOOL" ] || fail "lv2-jalv needs the plug-in folder and the level tool"
    uri=https://velmorra.example/plugins/velmorra
    export LV2_PATH="$PLUGIN_DIR/LV2"
    lv2info "$uri" >"$WORK/lv2info.txt" 2>&1 || fail "lv2info failed: $(cat "$WORK/lv2info.txt")"
    grep -q "Name: *Velmorra" "$WORK/lv2info.txt" || fail "lv2info does not name the plug-in"
    home="$WORK/home-jalv"; mkdir -p "$home"
    # jalv reads commands from its input: the factory "Saw" (program 5 of the LV2 presets), a
    # built-in wave, so the plug-in sounds without any file.
    ( (sleep 2; echo "preset $uri:preset5"; sleep 9) | HOME="$home" timeout 40 jalv -x -n velmorra-lv2 "$uri" \
        >"$WORK/jalv.log" 2>&1) &
    JALV_PID=$!
    for _ in $(seq 1 100); do
        jack_lsp 2>/dev/null | grep -q "^velmorra-lv2:" && break
        sleep 0.1
    done
    ports=$(jack_lsp -t 2>/dev/null)
    midi_in=$(echo "$ports" | awk '/^velmorra-lv2:/ { port = $0; getline; if ($0 ~ /midi/) print port }' | head -n 1)
    outs=$(jack_lsp -p 2>/dev/null | awk '/^velmorra-lv2:/ { port = $0; getline; if ($0 ~ /output/) print port }')
    audio_outs=$(for p in $outs; do echo "$ports" | awk -v p="$p" '$0 == p { getline; if ($0 ~ /audio/) print p }'; done)
    [ -n "$midi_in" ] && [ -n "$audio_outs" ] || fail "jalv did not show the plug-in's ports: $(jack_lsp) $(cat "$WORK/jalv.log")"
    sleep 2.5
    timeout 20 jack_midiseq velmorra-seq 48000 0 60 24000 >/dev/null 2>&1 &
    SEQ_PID=$!
    sleep 0.5
    jack_connect velmorra-seq:out "$midi_in" || fail "could not connect MIDI"
    timeout 20 jack_rec -f "$WORK/lv2.wav" -d 3 $audio_outs >"$WORK/rec.log" 2>&1 || fail "jack_rec failed"
    kill "$SEQ_PID" 2>/dev/null || true
    kill "$JALV_PID" 2>/dev/null || true
    level=$("$LEVEL_TOOL" "$WORK/lv2.wav" 0.5 3.0) || fail "could not read the recording"
    awk -v l="$level" 'BEGIN { exit !(l > -40) }' || fail "the plug-in in jalv played only $level dBFS: $(cat "$WORK/jalv.log")"
    pass "jalv ran the LV2 plug-in and it sounded at $level dBFS"
    ;;
rest-and-wake)
    # A window nobody touches lets the app sleep: after a few seconds nothing is drawn and the
    # clocks slow down. The first click and the first key after such a rest must still arrive at
    # once and show: a page key changes the screen, the octave key the octave read-out.
    [ -n "$SHOT_TOOL" ] || fail "rest-and-wake needs SHOT_TOOL"
    home="$WORK/home-rest"; mkdir -p "$home"
    start_app "$home"
    timeout 5 xdotool windowfocus --sync "$WINDOW" || fail "could not focus the window"
    shown() { # waits up to 1 s for the window to differ from $1 in more than $2 pixels
        local changed=0
        for _ in $(seq 1 10); do
            sleep 0.1
            changed=$("$SHOT_TOOL" "$WINDOW" "$WORK/now.png" "$1") || fail "could not take a picture"
            [ "$changed" -gt "$2" ] && return 0
        done
        return 1
    }
    # The framework's timer thread wakes for every timer that fires; resting, only the face's
    # slow clock and a few rare ones fire (a window that keeps its 100 Hz vblank timer wakes it
    # about 200 times a second).
    timer_wakes() {
        local task
        for task in /proc/"$APP_PID"/task/*; do
            [ "$(cat "$task/comm" 2>/dev/null)" = "JUCE Timer" ] \
                && awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" && return 0
        done
        fail "the app has no timer thread"
    }
    sleep 4
    before=$(timer_wakes); sleep 2; after=$(timer_wakes)
    [ $((after - before)) -lt 200 ] || fail "resting, the timer thread woke $((after - before)) times in 2 s"
    pass "resting, the timer thread woke $((after - before)) times in 2 s"
    "$SHOT_TOOL" "$WINDOW" "$WORK/rested.png" >/dev/null || fail "could not take a picture"
    timeout 5 xdotool mousemove --window "$WINDOW" --sync 109 395 click 1 || fail "could not click VOICE"
    shown "$WORK/rested.png" 500 || fail "a click after a rest did not change the page"
    pass "a click after five seconds of rest changed the page"
    sleep 5
    "$SHOT_TOOL" "$WINDOW" "$WORK/rested.png" >/dev/null || fail "could not take a picture"
    timeout 5 xdotool key x || fail "could not press x"
    shown "$WORK/rested.png" 10 || fail "a key after a rest did not change the octave"
    pass "a key after five seconds of rest moved the octave"
    terminate
    ;;
open-file)
    # Files named on the command line, as the desktop entry's %F and "Open with" pass them: the
    # first one that loads goes to the selected track (here track 3); a name that is no file, and
    # a file that is no audio, are passed over.
    [ -n "$MAKE_SAMPLE" ] || fail "open-file needs its tools"
    "$MAKE_SAMPLE" "$WORK/pad one.wav" 2 || fail "could not make the test sample"
    echo "not audio" >"$WORK/notes.wav"
    home="$WORK/home-open"; mkdir -p "$home"
    start_app "$home"
    terminate
    "$STATE_TOOL" property "$(settings_of "$home")" selectedTrack 2 || fail "could not select track 3"
    cd "$WORK"
    start_app "$home" "missing.wav" "notes.wav" "pad one.wav"
    cd - >/dev/null
    # The state names what actually plays once a load has failed, so give the load time to end.
    sleep 3
    terminate
    local_path=$("$STATE_TOOL" attribute "$(settings_of "$home")" t3_samplePath)
    [ "$local_path" = "$WORK/pad one.wav" ] \
        || fail "track 3 does not play the file: '$local_path' ($(sources_of "$home"))"
    [ -z "$("$STATE_TOOL" attribute "$(settings_of "$home")" samplePath)" ] \
        || fail "track 1 changed ($(sources_of "$home"))"
    pass "a file named on the command line loaded into the selected track"

    # The restored state names another sound on track 1; the file given wins over it.
    "$MAKE_SAMPLE" "$WORK/pad two.wav" 1 || fail "could not make the second sample"
    "$STATE_TOOL" property "$(settings_of "$home")" selectedTrack 0 || fail "could not select track 1"
    "$STATE_TOOL" property "$(settings_of "$home")" samplePath "$WORK/pad two.wav" || fail "could not set track 1"
    start_app "$home" "file://localhost${WORK// /%20}/pad%20one.wav"
    sleep 3
    terminate
    [ "$("$STATE_TOOL" attribute "$(settings_of "$home")" samplePath)" = "$WORK/pad one.wav" ] \
        || fail "a file:// address did not replace the restored sound of track 1 ($(sources_of "$home"))"
    pass "a file:// address loads too, over the sound the restored state names"
    ;;
plugin-host)
    # Both bundles in a host built with the framework's plug-in hosting, under Xvfb.
    [ -n "$PLUGIN_DIR" ] && [ -n "$PLUGIN_HOST" ] || fail "plugin-host needs the plug-in folder and the host"
    home="$WORK/home-host"; mkdir -p "$home"
    HOME="$home" timeout 300 "$PLUGIN_HOST" "$PLUGIN_DIR/LV2/Velmorra.lv2" "$PLUGIN_DIR/VST3/Velmorra.vst3" \
        >"$WORK/host.log" 2>&1 || fail "the host test failed: $(cat "$WORK/host.log")"
    cat "$WORK/host.log"
    ;;
selfcheck)
    # The scripted self-check inside the app, with the build's generated pad as its sample.
    home="$WORK/home-selfcheck"; mkdir -p "$home"
    run_mode "$home" VELMORA_MULTI_CHECK="$WORK/selfcheck.txt"
    [ -f "$WORK/selfcheck.txt" ] || fail "no report written"
    tr -d '\r' <"$WORK/selfcheck.txt"
    [ "$(tr -d '\r' <"$WORK/selfcheck.txt" | tail -n 1)" = "ALL OK" ] || fail "the self-check did not pass"
    ;;
panel-cpu)
    # `make panel-cpu`: the app's share of one core with its window open, 20 s idle and 20 s
    # playing the demonstration on the GRAIN page, from /proc: the whole process, the message
    # thread, and the process without the audio callback's thread (the one JACK runs).
    # VELMORA_CPU_THREADS=1 also lists every thread's share.
    [ -n "$MAKE_SAMPLE" ] || fail "panel-cpu needs its tools"
    "$MAKE_SAMPLE" "$WORK/pad.wav" || fail "could not make the test sample"
    for scene in idle playing; do
        home="$WORK/home-$scene"; mkdir -p "$home"
        if [ "$scene" = playing ]; then
            export VELMORA_DEMO=1 VELMORA_DEMO_SAMPLE="$WORK/pad.wav" VELMORA_DEMO_REPORT="$WORK/frames"
        fi
        start_app "$home"
        sleep 3
        python3 - "$APP_PID" "$scene" <<'PY' || fail "could not measure"
import os, sys, time
pid, scene = sys.argv[1], sys.argv[2]
tick = os.sysconf("SC_CLK_TCK")
def threads():
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        out[tid] = (name, int(fields[11]) + int(fields[12]))
    return out
before, start = threads(), time.monotonic()
time.sleep(20)
after, seconds = threads(), time.monotonic() - start
used = {tid: (after[tid][0], after[tid][1] - before.get(tid, (None, 0))[1]) for tid in after}
pct = lambda ticks: 100.0 * ticks / tick / seconds
total = sum(t for _, t in used.values())
# The audio callback runs on the thread JACK starts in the client, which does the most work
# of the threads that are not the message thread.
others = [(t, tid) for tid, (_, t) in used.items() if tid != pid]
audio = max(others)[0] if others else 0
import os as _o
if _o.environ.get("VELMORA_CPU_THREADS"): print(sorted(((round(pct(t),2), n) for n, t in used.values()), reverse=True))
print(f"{scene}: process {pct(total):.1f} %, message thread {pct(used.get(pid, ('', 0))[1]):.1f} %, "
      f"without the audio thread {pct(total - audio):.1f} % of one core over {seconds:.0f} s")
PY
        if [ "$scene" = playing ]; then
            sleep 4
            [ -s "$WORK/frames" ] && echo "playing: the screen drew $(cat "$WORK/frames") frames per second"
            unset VELMORA_DEMO VELMORA_DEMO_SAMPLE VELMORA_DEMO_REPORT
        fi
        "$CLOSE_TOOL" "$WINDOW" || fail "could not ask the window to close"
        wait_for_exit
    done
    ;;
make-snapshots)
    # `make snapshots`: the pass as a musician would look at it, listed when done.
    [ -n "$MAKE_SAMPLE" ] && [ -n "$SHOT_DIR" ] || fail "make-snapshots needs its tools"
    rm -rf "$SHOT_DIR"; mkdir -p "$SHOT_DIR"
    "$MAKE_SAMPLE" "$WORK/pad.wav" || fail "could not make the test sample"
    home="$WORK/home-snapshots"; mkdir -p "$home"
    run_mode "$home" VELMORA_SNAPSHOT_DIR="$SHOT_DIR" VELMORA_SNAPSHOT_SAMPLE="$WORK/pad.wav" VELMORA_SNAPSHOT_SEQ=1
    echo "written to $SHOT_DIR:"
    ls -1 "$SHOT_DIR"
    ;;
menu-snapshots)
    [ -n "$SNAPSHOT_CHECK" ] && [ -n "$SHOT_DIR" ] || fail "menu-snapshots needs its tools"
    out="$SHOT_DIR/menus"; rm -rf "$out"; mkdir -p "$out"
    home="$WORK/home-menus"; mkdir -p "$home"
    for menu in none preset save view info scale track; do
        run_mode "$home" VELMORA_SNAPSHOT_MENU="$menu" VELMORA_SNAPSHOT_DIR="$out"
        [ -f "$out/menu-$menu.png" ] || fail "no menu-$menu.png"
    done
    for menu in preset save view info scale track; do
        "$SNAPSHOT_CHECK" menu "$out/menu-$menu.png" "$out/menu-none.png" || fail "the $menu menu is not in its picture"
    done
    run_mode "$home" VELMORA_SNAPSHOT_MENU=view VELMORA_SNAPSHOT_MENU_KEYS=down,down,right VELMORA_SNAPSHOT_DIR="$out"
    pass "every menu is in its picture; in $out"
    ;;
frames)
    [ -n "$SNAPSHOT_CHECK" ] && [ -n "$SHOT_DIR" ] || fail "frames needs its tools"
    out="$SHOT_DIR/frames"; rm -rf "$out"
    home="$WORK/home-frames"; mkdir -p "$home"
    run_mode "$home" VELMORA_FRAMES_DIR="$out" VELMORA_FRAMES_SECONDS=3
    report=$("$SNAPSHOT_CHECK" frames "$out" 3) || fail "the frames are not right"
    pass "frame capture at scale 1.5: $report"
    # An output folder that cannot be made ends the mode with an error.
    env HOME="$home" VELMORA_FRAMES_DIR=/proc/velmorra-frames "$APP" >"$WORK/app.log" 2>&1 && fail "an impossible folder passed"
    grep -q "cannot create" "$WORK/app.log" || fail "no message for an impossible folder"
    pass "an impossible output folder ends with an error"
    ;;
quick-click)
    # A touchpad tap (press and release in one event batch) on a note key plays a note that
    # ends with it: no HOLD, silence after the release. On the SEQ page the same tap toggles a
    # step exactly once.
    [ -n "$LEVEL_TOOL" ] || fail "quick-click needs LEVEL_TOOL"
    start_with_sine "$WORK/home-click"
    record_output "$WORK/click.wav" 4
    sleep 0.5
    # Note key 1 (C3) sits at 26..77 x 432..472 in the panel.
    timeout 5 xdotool mousemove --window "$WINDOW" --sync 51 452 click 1 || fail "could not click the key"
    sleep 1
    # The HOLD badge's place in the screen's header shows the header's own background.
    badge=$("$PROBE_TOOL" "$WINDOW" 183 80) || fail "could not read the badge's pixel"
    header=$("$PROBE_TOOL" "$WINDOW" 40 94) || fail "could not read the header's pixel"
    [ "$badge" = "$header" ] || fail "the HOLD badge shows after one click ($badge, header $header)"
    wait "$REC_PID" || fail "jack_rec failed: $(cat "$WORK/rec.log")"
    played=$("$LEVEL_TOOL" "$WORK/click.wav" 0.4 1.2) || fail "could not read the recording"
    tail=$("$LEVEL_TOOL" "$WORK/click.wav" 3.0 4.0) || fail "could not read the recording"
    awk -v p="$played" 'BEGIN { exit !(p > -40) }' || fail "the click played only $played dBFS"
    awk -v t="$tail" 'BEGIN { exit !(t < -60) }' || fail "after the click the note still sounds at $tail dBFS"
    # The SEQ page key (the seventh, 374..424 x 378..412), then step 1.
    timeout 5 xdotool mousemove --window "$WINDOW" --sync 399 395 click 1 || fail "could not click SEQ"
    sleep 0.3
    timeout 5 xdotool mousemove --window "$WINDOW" --sync 51 452 click 1 || fail "could not click step 1"
    sleep 0.5
    close_window
    steps=$("$STATE_TOOL" steps "$(settings_of "$home")") || fail "could not read the pattern"
    [ "$steps" = "1" ] || fail "one click on step 1 left the steps on: '$steps'"
    pass "a click sounded at $played dBFS, fell to $tail dBFS with no HOLD; a step click toggled once"
    ;;
control-menu)
    # A right-click on the SIZE encoder opens its menu (pictured); TYPE VALUE... opens a field over
    # the encoder where "250 ms" and Enter set it; Ctrl+Z takes it back, Ctrl+Shift+Z brings it
    # again, and text that is not a value changes nothing.
    [ -n "$SHOT_TOOL" ] && [ -n "$SHOT_DIR" ] || fail "control-menu needs SHOT_TOOL and SHOT_DIR"
    home="$WORK/home-menu"; mkdir -p "$home"
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    mkdir -p "$SHOT_DIR"
    # Encoder 3 of the GRAIN page (SIZE) spans 620..703 x 68..186, its knob 18..98 down it. The
    # menu opens under it: MIDI LEARN, MIDI LEARN (FOLLOWS TRACK), a separator, TYPE VALUE...,
    # RESET TO DEFAULT, in rows of 20 pixels.
    type_value() {
        timeout 5 xdotool mousemove --window "$WINDOW" --sync 661 126 click 3 || fail "could not right-click"
        sleep 0.7
        [ -z "${1:-}" ] || "$SHOT_TOOL" "$root" "$1" >/dev/null || fail "could not take a picture of the menu"
        timeout 5 xdotool mousemove --window "$WINDOW" --sync 660 248 click 1 || fail "could not pick TYPE VALUE"
        sleep 0.5
        timeout 5 xdotool type --delay 30 "$2" || fail "could not type"
        timeout 5 xdotool key Return || fail "could not press Enter"
        sleep 0.4
    }
    keys() { timeout 5 xdotool key --window "$WINDOW" "$@" || fail "could not press $*"; sleep 0.4; }

    start_app "$home"
    timeout 5 xdotool windowfocus --sync "$WINDOW" || fail "could not focus the window"
    sleep 0.5
    type_value "$SHOT_DIR/control-menu.png" "250 ms"
    "$SHOT_TOOL" "$root" "$SHOT_DIR/control-typed.png" >/dev/null || true
    keys ctrl+z
    close_window
    expect_param "$home" size 120

    start_app "$home"
    timeout 5 xdotool windowfocus --sync "$WINDOW" || fail "could not focus the window"
    sleep 0.5
    type_value "" "250 ms"
    type_value "" "loud"
    keys ctrl+z
    keys ctrl+shift+z
    close_window
    expect_param "$home" size 250
    pass "the encoder's menu opened (pictured in $SHOT_DIR/control-menu.png); a typed 250 ms was set, undone and redone; bad text changed nothing"
    ;;
recorder)
    # A tone into the app's inputs, REC with the R key: the take starts by itself, stops with R,
    # is saved as a 24-bit stereo WAV peaking at -1 dBFS in the Recordings folder and plays from
    # track 1.
    [ -n "$LEVEL_TOOL" ] || fail "recorder needs LEVEL_TOOL"
    home="$WORK/home-rec"; mkdir -p "$home"
    start_app "$home"
    expect_jack_connections
    timeout 5 xdotool windowfocus --sync "$WINDOW" || fail "could not focus the window"
    # jack_metro may hang in its own SIGTERM handler: it is ended with SIGKILL (here or in cleanup).
    # Beeps of 290 ms every 300 ms, all but a steady tone: wherever the grains read in the take,
    # they find it (beeps with long gaps between them let a take play from a gap, near silence).
    jack_metro -n velmorra-tone -b 200 -f 440 -A 0.3 -D 290 >"$WORK/metro.log" 2>&1 &
    METRO_PID=$!
    tone=""
    for _ in $(seq 1 50); do
        tone=$(jack_lsp -s "$JACK_DEFAULT_SERVER" | grep '^velmorra-tone:' | head -n 1) && [ -n "$tone" ] && break
        sleep 0.1
    done
    [ -n "$tone" ] || fail "jack_metro gave no port: $(cat "$WORK/metro.log")"
    jack_connect -s "$JACK_DEFAULT_SERVER" "$tone" Velmorra:in_1 || fail "cannot connect the tone"
    jack_connect -s "$JACK_DEFAULT_SERVER" "$tone" Velmorra:in_2 || fail "cannot connect the tone"
    timeout 5 xdotool key r || fail "could not press r"
    sleep 2.5
    timeout 5 xdotool key r || fail "could not press r again"
    recordings="$home/Music/Velmorra/Recordings"
    take=""
    for _ in $(seq 1 50); do
        take=$(ls "$recordings"/*.wav 2>/dev/null | head -n 1) && [ -n "$take" ] && break
        sleep 0.1
    done
    kill -KILL "$METRO_PID" 2>/dev/null || true
    wait "$METRO_PID" 2>/dev/null || true
    METRO_PID=""
    [ -n "$take" ] || fail "no take in $recordings"
    read -r bits channels rate seconds < <("$LEVEL_TOOL" "$take" --format) || fail "cannot read $take"
    [ "$bits" = 24 ] && [ "$channels" = 2 ] || fail "the take is $bits-bit with $channels channels"
    peak=$("$LEVEL_TOOL" "$take" 0 100) || fail "cannot measure $take"
    awk -v p="$peak" 'BEGIN { exit !(p > -1.1 && p < -0.9) }' || fail "the take peaks at $peak dBFS"
    awk -v s="$seconds" 'BEGIN { exit !(s > 0.5 && s < 3.2) }' || fail "the take lasts $seconds s"
    # Heard at the output: the "a" key plays the take on track 1.
    sleep 0.5
    record_output "$WORK/take-out.wav" 3
    sleep 0.5
    timeout 5 xdotool keydown a || fail "could not press a"
    sleep 1.5
    timeout 5 xdotool keyup a || fail "could not release a"
    wait "$REC_PID" || fail "jack_rec failed: $(cat "$WORK/rec.log")"
    # The whole recording: jack_rec may start a little late on a busy machine.
    heard=$("$LEVEL_TOOL" "$WORK/take-out.wav" 0 3) || fail "could not read the output"
    if ! awk -v h="$heard" 'BEGIN { exit !(h > -40) }'; then
        levels=""
        for from in 0 0.5 1 1.5 2 2.5; do
            levels+=" $from s: $("$LEVEL_TOOL" "$WORK/take-out.wav" "$from" "$(awk -v f="$from" 'BEGIN { print f + 0.5 }')")"
        done
        fail "the take played only $heard dBFS (by half seconds:$levels; app log: $(tail -n 5 "$WORK/app.log"))"
    fi
    [ -z "$SHOT_TOOL" ] || "$SHOT_TOOL" "$WINDOW" "$SHOT_DIR/recorder-take.png" >/dev/null || true
    close_window
    source=$("$STATE_TOOL" attribute "$(settings_of "$home")" samplePath) || fail "cannot read the state"
    [ "$source" = "$take" ] || fail "track 1 plays '$source', not the take $take"
    pass "take $(basename "$take"): $bits-bit, $seconds s, peak $peak dBFS, on track 1, heard at $heard dBFS"
    ;;
window-fits)
    # A stored scale too large for the display and a stored position off it: the window opens
    # whole on the screen (1280x800 here). VIEW -> 200 % then keeps it there too.
    home="$WORK/home-fit"; mkdir -p "$home"
    start_app "$home"
    close_window
    for kv in "scale 2.0" "windowX 4000" "windowY 3000"; do
        set -- $kv
        "$STATE_TOOL" setting "$(settings_of "$home")" "$1" "$2" || fail "could not store $1"
    done
    start_app "$home"
    expect_on_screen() {
        local x y w h
        for _ in $(seq 1 30); do
            eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
            x=$X y=$Y w=$WIDTH h=$HEIGHT
            [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ] && return 0
            sleep 0.1
        done
        fail "$1: the window at $x,$y size ${w}x$h leaves the 1280x800 screen"
    }
    expect_on_screen "at start"
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    scale=$(awk -v w="$WIDTH" 'BEGIN { printf "%.4f", w / 960 }')
    # VIEW sits at 854..934 x 18..44 in the panel; its menu's last item is 200 %.
    vx=$(awk -v s="$scale" 'BEGIN { printf "%d", 894 * s }') vy=$(awk -v s="$scale" 'BEGIN { printf "%d", 31 * s }')
    timeout 5 xdotool mousemove --window "$WINDOW" --sync "$vx" "$vy" click 1 || fail "could not click VIEW"
    sleep 0.5
    timeout 5 xdotool key Up Return || fail "could not choose 200 %"
    sleep 0.5
    expect_on_screen "after VIEW -> 200 %"
    close_window
    pass "the window stays on the screen at a stored 200 % and after VIEW -> 200 %"
    ;;
quit-dialog)
    # The audio/MIDI settings dialog open while the main window is closed: the app quits cleanly.
    # glibc fills freed memory with 0x55 bytes, so a dialog that outlives the device manager it
    # shows reads a huge listener count and a wild pointer there and crashes, instead of passing
    # silently.
    home="$WORK/home-dialog"; mkdir -p "$home"
    export MALLOC_PERTURB_=85
    start_app "$home"
    opened=""
    for _ in 1 2 3; do
        sleep 0.5
        # No --sync: on a second try the pointer is already there, and --sync would wait for a move.
        timeout 5 xdotool mousemove --window "$WINDOW" 894 31 sleep 0.2 click 1 || fail "could not click VIEW"
        sleep 0.7
        # The first item: AUDIO / MIDI SETTINGS...
        timeout 5 xdotool key Down Return || fail "could not choose the dialog"
        opened=$(timeout 4 xdotool search --sync --onlyvisible --name '^Audio / MIDI$' 2>/dev/null | head -n 1) || true
        [ -n "$opened" ] && break
        timeout 5 xdotool key Escape || true
    done
    [ -n "$opened" ] || fail "the dialog did not open"
    close_window
    unset MALLOC_PERTURB_
    pass "the app quit cleanly with the audio/MIDI dialog open"
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
