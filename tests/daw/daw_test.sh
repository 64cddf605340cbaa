#!/usr/bin/env bash
# The plug-ins in a real DAW: headless Ardour 7 sessions (ardour7-lua on the dummy backend) load
# the VST3 and the LV2 build, play MIDI regions or the sequencer, and export WAVs that
# wav_check.py measures.
#   daw_test.sh VST3_BUNDLE LV2_BUNDLE STATE_TOOL
# Checks, for each format:
#   1 reopen keeps edits after a program choice   2 two quick program changes both apply
#   3 the sequencer pattern plays in time at periods 64, 512 and 4096 (3a: MIDI-region notes
#     in time, which shows the onset measurement works)   4 LV2 and VST3 render alike
# Prints one PASS/FAIL line per check and format with the figures measured; exits 1 on any FAIL.
# DAW_TEST_KEEP=1 keeps the work folder (sessions, renders, logs) for a look afterwards.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: daw_test.sh VST3_BUNDLE LV2_BUNDLE STATE_TOOL" >&2
    exit 2
fi
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
VST3_BUNDLE=$(realpath -e -- "$1") || { echo "FAIL: no VST3 bundle at $1"; exit 1; }
LV2_BUNDLE=$(realpath -e -- "$2") || { echo "FAIL: no LV2 bundle at $2"; exit 1; }
STATE_TOOL=$(realpath -m -- "$3")
ARDOUR_LIBS=/usr/lib/ardour7
VST3_SCANNER=$ARDOUR_LIBS/ardour-vst3-scanner
WAV_CHECK=("python3" "$HERE/wav_check.py")
SESSION_SCRIPT=$HERE/daw_session.lua

# Verdict bounds, in dBFS of 32-bit float renders.
AUDIBLE_DB=-40       # a render sounds when its peak is above this
SILENT_DB=-60        # and counts as silent below this
EDIT_DB=-40          # an edit shows when it changes some sample by more than this
REOPEN_DB=-60        # a reopened session renders "the same" when no sample differs by this much
FORMATS_DB=-80       # the LV2 and VST3 renders of one region match when no sample differs by this much
PERIODS=(64 512 4096)
SIXTEENTH=0.125      # seconds: a sixteenth note at Ardour's tempo of 120 BPM
PATTERN_ONSETS=40    # sixteenths in the 5 s rendered
STEP_TIMEOUT=120     # seconds for one ardour7-lua run; one normally takes a few
PROBE_TIMEOUT=20     # seconds for loading the pattern preset alone, which can hang Ardour 7.3

for tool in ardour7-lua python3 realpath timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
[ -x "$VST3_SCANNER" ] || { echo "FAIL: Ardour's VST3 scanner is missing ($VST3_SCANNER)"; exit 1; }

WORK=$(mktemp -d /tmp/velmorra-daw.XXXXXX)
STEP_PID=""
cleanup() {
    # timeout(1) runs ardour7-lua in a process group of its own: stop it by its pid.
    if [ -n "$STEP_PID" ]; then kill "$STEP_PID" 2>/dev/null; wait "$STEP_PID" 2>/dev/null; fi
    if [ "${DAW_TEST_KEEP:-0}" = 1 ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ardour's settings, plug-in scan cache and presets all live under HOME / XDG folders: a
# throw-away home keeps the user's Ardour untouched and gives every run a fresh scan.
export HOME=$WORK/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$HOME/.vst3/presets" \
    "$WORK/lv2" "$WORK/logs" "$WORK/renders"
cp "$HERE/ardour/config" "$XDG_CONFIG_HOME/ardour7/config"
cp "$HERE"/ardour/export/* "$XDG_CONFIG_HOME/ardour7/export/"

# Ardour 7 looks for VST3 bundles in ~/.vst3 (besides /usr/lib/vst3 and its configured path).
ln -s "$VST3_BUNDLE" "$HOME/.vst3/Velmorra.vst3"
ln -s "$LV2_BUNDLE" "$WORK/lv2/Velmorra.lv2"
# LV2's standard bundles come along (not other plug-ins, nor an installed Velmorra): without
# lv2core's classes Ardour takes the plug-in for a plain one, not an instrument, and a MIDI track
# then gets no audio out of it.
for manifest in /usr/lib/lv2/*/manifest.ttl; do
    grep -q "lv2:Specification" "$manifest" && ln -s "$(dirname "$manifest")" "$WORK/lv2/"
done
[ -e "$WORK/lv2/core.lv2" ] || { echo "FAIL: LV2's standard bundles are not in /usr/lib/lv2 (lv2-dev)"; exit 1; }
LV2_DIRS=$WORK/lv2

FAILURES=0 PASSES=0
report() { # report PASS|FAIL FORMAT CHECK TEXT
    echo "$1 [$2] $3: $4"
    if [ "$1" = PASS ]; then PASSES=$((PASSES + 1)); else FAILURES=$((FAILURES + 1)); fi
}

# ardour7-lua reads only the scanner's cache: without a scan, Ardour does not know the VST3 at all.
if ! env LD_LIBRARY_PATH="$ARDOUR_LIBS" "$VST3_SCANNER" -f "$HOME/.vst3/Velmorra.vst3" >"$WORK/logs/vst3-scan.log" 2>&1 \
        || ! grep -q "Found Plugin: Velmorra" "$WORK/logs/vst3-scan.log"; then
    echo "FAIL: Ardour's VST3 scanner did not find Velmorra in $VST3_BUNDLE:"
    sed 's/^/  /' "$WORK/logs/vst3-scan.log" | tail -n 20
    exit 1
fi

# The pattern presets come from the state tool: an LV2 preset bundle (found on LV2_PATH) and a
# .vstpreset, which Ardour reads from ~/.vst3/presets/<vendor>/<plug-in>/.
PATTERN_PROBLEM=""
if [ ! -x "$STATE_TOOL" ]; then
    PATTERN_PROBLEM="no state tool at $STATE_TOOL"
elif ! "$STATE_TOOL" daw-presets "$WORK/presets" >"$WORK/logs/state-tool.log" 2>&1; then
    PATTERN_PROBLEM="\"$(basename "$STATE_TOOL") daw-presets\" failed: $(head -n 1 "$WORK/logs/state-tool.log")"
elif [ ! -f "$WORK/presets/lv2/velmorra-daw-test.lv2/manifest.ttl" ] \
        || [ ! -f "$WORK/presets/vst3/Velmorra/Velmorra/DAW Test Pattern.vstpreset" ]; then
    PATTERN_PROBLEM="the state tool wrote no velmorra-daw-test.lv2 bundle or DAW Test Pattern.vstpreset"
else
    cp -R "$WORK/presets/vst3/." "$HOME/.vst3/presets/"
    LV2_DIRS=$LV2_DIRS:$WORK/presets/lv2
fi
export LV2_PATH=$LV2_DIRS

# One ardour7-lua run of daw_session.lua. It crashes now and then after an export, mostly while
# closing the session (Ardour's own synth too): a run that dies by a signal before reporting its
# verdict is run once more; one that dies after it keeps its results. A run that reports an
# error, or hangs until the time limit, is not run again. Sets STEP_LOG (the run's output) and
# STEP_HUNG.
run_step() { # run_step STEP FORMAT PERIOD SESSION_DIR OUT_DIR(emptied) FRESH(1: remove SESSION_DIR first) [MORE...]
    local step=$1 format=$2 period=$3 session=$4 out=$5 fresh=$6 attempt rc why limit=$STEP_TIMEOUT
    shift 6
    [ "$step" = preset-probe ] && limit=$PROBE_TIMEOUT
    STEP_LOG=$WORK/logs/$step-$format-$period.log STEP_HUNG=0
    for attempt in 1 2; do
        [ "$fresh" = 1 ] && rm -rf "$session"
        rm -rf "$out" && mkdir -p "$out"
        timeout -k 5 "$limit" ardour7-lua "$SESSION_SCRIPT" "$step" "$format" "$period" "$session" "$out" "$@" \
            >"$STEP_LOG" 2>&1 &
        STEP_PID=$!
        # (stderr off: bash would announce the crash of the background job on its own.)
        { wait "$STEP_PID"; } 2>/dev/null
        rc=$?
        STEP_PID=""
        if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then STEP_HUNG=1; break; fi
        if [ "$rc" -le 128 ]; then break; fi
        why="$step $format period $period: exit $rc (signal $(kill -l $((rc - 128)) 2>/dev/null || echo "?"))"
        why+=", last line: $(grep -v '^\[ERROR\]: Ignored format' "$STEP_LOG" | tail -n 1)"
        if grep -q -E '^STEP-(DONE|ERROR)' "$STEP_LOG"; then
            echo "ardour7-lua crashed closing the session after its verdict (kept): $why"
            break
        elif [ "$attempt" = 1 ]; then
            echo "retried after ardour7-lua crashed: $why"
            cp "$STEP_LOG" "$STEP_LOG.crashed"
        else
            echo "ardour7-lua crashed again: $why"
        fi
    done
    grep -q '^STEP-DONE$' "$STEP_LOG"
}

result() { # result KEY: a RESULT line of the last run
    sed -n "s/^RESULT $1=//p" "$STEP_LOG" | tail -n 1
}

step_error() {
    local err
    if [ "$STEP_HUNG" = 1 ]; then
        err="ardour7-lua hung (stopped after the time limit); last line: $(grep -v '^\[ERROR\]: Ignored format' "$STEP_LOG" | tail -n 1)"
    else
        err=$(grep -m 1 -E '^(STEP-ERROR|Error):' "$STEP_LOG")
    fi
    echo "${err:-ardour7-lua ended without finishing (see $STEP_LOG)}"
}

measure() { # measure VAR wav_check-args...: VAR gets the figures; returns wav_check's verdict
    local -n into=$1
    shift
    into=$("${WAV_CHECK[@]}" "$@" 2>&1)
}

check_reopen() {
    local format=$1 dir=$WORK/$1/reopen saved=$WORK/renders/$1/reopen-save reopen=$WORK/renders/$1/reopen-load
    local set_value after control reopened p e r fig ok=1 why=""
    if ! run_step reopen-save "$format" 1024 "$dir" "$saved" 1; then
        report FAIL "$format" "1 reopen keeps edits after a program choice" "$(step_error)"; return
    fi
    set_value=$(result set) after=$(result after_edit) control=$(result control)
    if ! run_step reopen-load "$format" 1024 "$dir" "$reopen" 0; then
        report FAIL "$format" "1 reopen keeps edits after a program choice" "$(step_error)"; return
    fi
    reopened=$(result reopened)
    measure p level "$saved/program.wav" --peak-above "$AUDIBLE_DB" || { ok=0; why+=" the program alone renders silent;"; }
    measure e compare "$saved/program.wav" "$saved/edited.wav" --diff-above "$EDIT_DB" \
        || { ok=0; why+=" the edit changes nothing audible, so this check cannot tell;"; }
    measure r compare "$saved/edited.wav" "$reopen/reopened.wav" --diff-below "$REOPEN_DB" \
        || { ok=0; why+=" the reopened session renders differently from before saving;"; }
    # VST3 parameters read back from the plug-in itself. Ardour shows an LV2 patch property only
    # as it last sent it, so there the render is the only evidence.
    if [ "$format" = VST3 ] && ! python3 -c 'import sys; sys.exit(abs(float(sys.argv[1]) - float(sys.argv[2])) > 1e-3)' \
            "$set_value" "$reopened"; then
        ok=0; why+=" $control reads $reopened after reopening, $set_value was set;"
    fi
    fig="$control: set $set_value, read $after before saving, $reopened after reopening"
    [ "$format" = LV2 ] && fig+=" (host-side value)"
    fig+="; program render $p; edit vs program: $e; reopened vs edited: $r"
    if [ "$ok" = 1 ]; then report PASS "$format" "1 reopen keeps edits after a program choice" "$fig"
    else report FAIL "$format" "1 reopen keeps edits after a program choice" "${why# } -- $fig"; fi
}

# Period 4096 (85 ms a cycle) and a start right after a cycle: both choices reach the plug-in
# before it processes again.
check_program_changes() {
    local format=$1 out=$WORK/renders/$1/programs both only saw ok=1 why=""
    if ! run_step program-changes "$format" 4096 "$WORK/$format/programs" "$out" 1; then
        report FAIL "$format" "2 two quick program changes both apply" "$(step_error)"; return
    fi
    measure only level "$out/cloud-only.wav" --peak-below "$SILENT_DB" \
        || { ok=0; why+=" \"Cloud\" alone is not silent, so this check cannot tell;"; }
    if ! measure saw level "$out/saw-only.wav" --peak-above "$AUDIBLE_DB"; then
        ok=0; why+=" \"Saw\" alone renders silent, so this check cannot tell;"
        measure both level "$out/saw-then-cloud.wav"
    elif ! measure both level "$out/saw-then-cloud.wav" --peak-above "$AUDIBLE_DB"; then
        ok=0; why+=" \"Saw\" then \"Cloud\" renders silent: the first change was lost;"
    fi
    local fig="Saw then Cloud ($(result gap_ms) ms apart): $both; Cloud alone: $only; Saw alone: $saw"
    if [ "$ok" = 1 ]; then report PASS "$format" "2 two quick program changes both apply" "$fig"
    else report FAIL "$format" "2 two quick program changes both apply" "${why# } -- $fig"; fi
}

# Which way the pattern preset can reach the plug-in: from Ardour's preset list, as a user would
# load it. Ardour 7.3 hangs in that load for a VST3 plug-in that calls restartComponent from
# setComponentState (JUCE does); the VST3 then gets the same state through the session instead,
# as when a session holding the pattern is reopened. Sets PATTERN_MODE and PATTERN_NOTE.
choose_pattern_route() {
    local format=$1
    PATTERN_MODE=none PATTERN_NOTE="not available: $PATTERN_PROBLEM"
    [ -n "$PATTERN_PROBLEM" ] && return
    if run_step preset-probe "$format" 1024 "$WORK/$format/probe" "$WORK/renders/$format/probe" 1; then
        PATTERN_MODE=preset-list PATTERN_NOTE="loaded from Ardour's preset list"
    elif [ "$STEP_HUNG" = 1 ] && [ "$format" = VST3 ]; then
        PATTERN_MODE=session-state
        PATTERN_NOTE="loaded as session state: loading it from Ardour's preset list hung Ardour (no end in ${PROBE_TIMEOUT} s)"
    else
        PATTERN_NOTE="not loaded: $(step_error)"
    fi
}

check_timing() {
    local format=$1 period out step_ok figs_notes="" figs_pattern="" ok_notes=1 ok_pattern=1 f block
    choose_pattern_route "$format"
    for period in "${PERIODS[@]}"; do
        out=$WORK/renders/$format/pattern-$period step_ok=1
        if ! run_step pattern "$format" "$period" "$WORK/$format/pattern-$period" "$out" 1 \
                "$PATTERN_MODE" "$HOME/.vst3/presets/Velmorra/Velmorra/DAW Test Pattern.vstpreset"; then
            figs_pattern+=" $period: $(step_error);"
            ok_pattern=0 step_ok=0
            # The region's render comes before the pattern is loaded and may still be there.
            [ -f "$out/sixteenths-$period.wav" ] || { ok_notes=0; figs_notes+=" $period: $(step_error);"; continue; }
        fi
        block=$(result block_size)
        [ "$block" = "$period" ] || { ok_notes=0; figs_notes+=" $period: Ardour ran ${block:-unknown}-sample blocks;"; }
        if measure f onsets "$out/sixteenths-$period.wav" --step "$SIXTEENTH" --count "$PATTERN_ONSETS" --tolerance "$period"
        then figs_notes+=" $period: $f;"; else ok_notes=0; figs_notes+=" $period: $f;"; fi
        if [ "$PATTERN_MODE" = session-state ] && [ "$step_ok" = 1 ]; then
            out=$WORK/renders/$format/pattern-state-$period
            if ! run_step pattern-state "$format" "$period" "$WORK/$format/pattern-$period" "$out" 0 \
                    "$PATTERN_MODE" "$HOME/.vst3/presets/Velmorra/Velmorra/DAW Test Pattern.vstpreset"; then
                ok_pattern=0; figs_pattern+=" $period: $(step_error);"; continue
            fi
        fi
        [ "$PATTERN_MODE" = none ] || [ ! -f "$out/pattern-$period.wav" ] && continue
        if measure f onsets "$out/pattern-$period.wav" --step "$SIXTEENTH" --count "$PATTERN_ONSETS" --tolerance "$period"
        then figs_pattern+=" $period: $f;"
        else ok_pattern=0; figs_pattern+=" $period: $f;"; fi
    done
    if [ "$ok_notes" = 1 ]; then report PASS "$format" "3a region sixteenths in time (onset within one period)" "${figs_notes# }"
    else report FAIL "$format" "3a region sixteenths in time (onset within one period)" "${figs_notes# }"; fi
    if [ "$PATTERN_MODE" = none ]; then
        report FAIL "$format" "3 pattern plays in time under a rolling transport" "not measured: the pattern preset was $PATTERN_NOTE"
    elif [ "$ok_pattern" = 1 ]; then
        report PASS "$format" "3 pattern plays in time under a rolling transport" "preset $PATTERN_NOTE;${figs_pattern}"
    else
        report FAIL "$format" "3 pattern plays in time under a rolling transport" "preset $PATTERN_NOTE;${figs_pattern}"
    fi
}

render_arpeggio() {
    local format=$1
    run_step arpeggio "$format" 1024 "$WORK/$format/arpeggio" "$WORK/renders/$format/arpeggio" 1 \
        || ARPEGGIO_ERROR[$format]=$(step_error)
}

declare -A ARPEGGIO_ERROR=() SECONDS_TAKEN=()
START_ALL=$(date +%s.%N)
# The onset measurement first, on made-up notes with known onsets: check 3 means nothing if it
# cannot find those.
if selftest=$("${WAV_CHECK[@]}" selftest 2>&1); then
    report PASS "-" "0 onset measurement finds known onsets" "$(echo "$selftest" | paste -sd ';' -)"
else
    report FAIL "-" "0 onset measurement finds known onsets" "$(echo "$selftest" | paste -sd ';' -)"
fi
for format in VST3 LV2; do
    start=$(date +%s.%N)
    check_reopen "$format"
    check_program_changes "$format"
    check_timing "$format"
    render_arpeggio "$format"
    SECONDS_TAKEN[$format]=$(python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.1f}")' \
        "$start" "$(date +%s.%N)")
done

# 4: both renders must sound (two silent files would match too) and match each other.
fig="" ok=1 why=""
for format in VST3 LV2; do
    if [ -n "${ARPEGGIO_ERROR[$format]:-}" ]; then ok=0; why+=" $format: ${ARPEGGIO_ERROR[$format]};"; continue; fi
    measure l level "$WORK/renders/$format/arpeggio/arpeggio.wav" --peak-above "$AUDIBLE_DB" \
        || { ok=0; why+=" the $format render is silent;"; }
    fig+=" $format $l;"
done
if [ -z "${ARPEGGIO_ERROR[VST3]:-}${ARPEGGIO_ERROR[LV2]:-}" ]; then
    measure d compare "$WORK/renders/VST3/arpeggio/arpeggio.wav" "$WORK/renders/LV2/arpeggio/arpeggio.wav" --diff-below "$FORMATS_DB" \
        || { ok=0; why+=" the renders differ by more than $FORMATS_DB dBFS;"; }
    fig+=" LV2 vs VST3: $d"
fi
if [ "$ok" = 1 ]; then report PASS "LV2+VST3" "4 region renders the same in LV2 and VST3" "${fig# }"
else report FAIL "LV2+VST3" "4 region renders the same in LV2 and VST3" "${why# } --${fig}"; fi

total=$(python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.1f}")' "$START_ALL" "$(date +%s.%N)")
echo "DAW checks: $PASSES passed, $FAILURES failed in $total s (VST3 ${SECONDS_TAKEN[VST3]} s, LV2 ${SECONDS_TAKEN[LV2]} s)"
[ "$FAILURES" -eq 0 ]
