#!/usr/bin/env python3
"""Measurements on the WAV files that Ardour exports for the DAW checks (standard library only).

  wav_check.py level FILE [--peak-above DB] [--peak-below DB]
      peak=<dBFS> rms=<dBFS> seconds=<length>
  wav_check.py compare A B [--diff-above DB] [--diff-below DB]
      diff_peak=<dBFS of the largest sample difference> max_abs=<that difference>
      diff_rms=<dBFS> a_peak=<dBFS> b_peak=<dBFS>
  wav_check.py onsets FILE --step SECONDS --count N --tolerance SAMPLES
      found=<expected onsets with an onset within tolerance> expected=N extra=<onsets off the grid>
      max_error=<samples> mean_error=<samples> worst=<expected index>
      Exits 1 when an expected onset is missed or off by more than the tolerance, or an onset
      falls off the grid.
  wav_check.py selftest
      Runs the onset measurement on made-up notes whose onsets are known: it must find them to
      within 3 samples (32 when each note still sounds as the next starts), and must report a
      note moved by 100 samples and a note left out.

Every command prints one line of key=value figures. level and compare exit 1 when the peak
(or the difference's peak) is not strictly above / below the given bounds.
"""
import argparse
import math
import struct
import sys
from collections import deque


def read_wav(path):
    """Returns (rate, channels) with each channel a list of floats in [-1, 1]."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a RIFF/WAVE file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
                fmt = (struct.unpack("<H", data[pos + 32:pos + 34])[0],) + fmt[1:]
        elif chunk == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        samples = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
    elif tag == 1 and bits == 16:
        samples = [v / 32768.0 for v in struct.unpack(f"<{len(body) // 2}h", body[:len(body) // 2 * 2])]
    elif tag == 1 and bits == 24:
        samples = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0
                   for i in range(0, len(body) - 2, 3)]
    else:
        raise SystemExit(f"{path}: unsupported sample format (tag {tag}, {bits} bits)")
    return rate, [list(samples[c::channels]) for c in range(channels)]


def db(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


def fmt_db(value):
    return "-inf" if value == float("-inf") else f"{value:.1f}"


def level(args):
    rate, chans = read_wav(args.file)
    peak = max((abs(v) for ch in chans for v in ch), default=0.0)
    n = sum(len(ch) for ch in chans)
    rms = math.sqrt(sum(v * v for ch in chans for v in ch) / n) if n else 0.0
    print(f"peak={fmt_db(db(peak))} rms={fmt_db(db(rms))} seconds={len(chans[0]) / rate:.3f}")
    return within(db(peak), args)


def compare(args):
    rate_a, a = read_wav(args.a)
    rate_b, b = read_wav(args.b)
    if rate_a != rate_b or len(a) != len(b):
        raise SystemExit(f"{args.a} and {args.b} differ in rate or channel count")
    # A length mismatch is itself a difference: the missing part counts as silence.
    max_abs, square_sum, count = 0.0, 0.0, 0
    for ca, cb in zip(a, b):
        n = max(len(ca), len(cb))
        ca = ca + [0.0] * (n - len(ca))
        cb = cb + [0.0] * (n - len(cb))
        for x, y in zip(ca, cb):
            d = abs(x - y)
            max_abs = max(max_abs, d)
            square_sum += d * d
        count += n
    peak_a = max((abs(v) for ch in a for v in ch), default=0.0)
    peak_b = max((abs(v) for ch in b for v in ch), default=0.0)
    diff_rms = math.sqrt(square_sum / count) if count else 0.0
    print(f"diff_peak={fmt_db(db(max_abs))} max_abs={max_abs:.3g} diff_rms={fmt_db(db(diff_rms))} "
          f"a_peak={fmt_db(db(peak_a))} b_peak={fmt_db(db(peak_b))}")
    return within(db(max_abs), args)


def within(value, args):
    if args.above is not None and not value > args.above:
        return 1
    if args.below is not None and not value < args.below:
        return 1
    return 0


def envelope(chans):
    """Instantaneous amplitude from the Teager-Kaiser energy x[n]^2 - x[n-1]*x[n+1], summed over
    channels: for a sine it follows an amplitude step within two samples, where a peak follower
    lags by up to half a cycle (92 samples for middle C, more than a 64-sample period)."""
    n = len(chans[0])
    energy = [0.0] * n
    for ch in chans:
        for i in range(1, n - 1):
            energy[i] += ch[i] * ch[i] - ch[i - 1] * ch[i + 1]
    return [math.sqrt(e) if e > 0 else 0.0 for e in energy]


def trailing_max(values, width):
    """Largest of the last `width` values at each point: bridges the dips the energy shows on
    waves other than sines, and rises no earlier than the signal itself."""
    out, window = [0.0] * len(values), deque()
    for i, v in enumerate(values):
        while window and values[window[-1]] <= v:
            window.pop()
        window.append(i)
        if window[0] <= i - width:
            window.popleft()
        out[i] = values[window[0]]
    return out


def smooth(values, width):
    """Centred moving average, so that smoothing does not move events in time."""
    prefix = [0.0]
    for v in values:
        prefix.append(prefix[-1] + v)
    n, half = len(values), width // 2
    return [(prefix[min(n, i + half)] - prefix[max(0, i - half)]) / width for i in range(n)]


def detect_onsets(env, rate):
    """Onsets: an 8 ms average of the envelope rises to 1.4 times (about 3 dB) its quietest level
    of the 30 ms before, and to at least a tenth of its loudest level. The average keeps the
    ripple of grains or of a beating chord from counting as onsets; after an onset the next one
    counts only once the average has fallen back from its peak, so a slow attack is one onset.
    The time of each onset comes from the unsmoothed envelope. Over a fading tail it is the
    point where the tail's level is first exceeded, which can fall up to about 20 samples early
    (see selftest)."""
    coarse = smooth(env, int(0.008 * rate))
    env = trailing_max(env, 32)
    top = max(coarse, default=0.0)
    if top <= 0:
        return []
    eps = max(env) * 1e-4  # below this the signal counts as silence
    floor = 0.1 * top
    gap = int(0.030 * rate)
    hold = int(0.002 * rate)  # the rise itself is not part of the quiet gap before it
    onsets, armed, peak, last = [], True, 0.0, 0
    # Running minimum over coarse[i - gap, i - hold], never reaching back past the last onset
    # (the quiet before a note does not make its own later swells new onsets), with a monotonic
    # queue.
    window = deque()
    for i in range(len(coarse)):
        j = i - hold
        if j >= 0:
            while window and coarse[window[-1]] >= coarse[j]:
                window.pop()
            window.append(j)
        while window and window[0] < max(i - gap, last):
            window.popleft()
        quiet = coarse[window[0]] if window else 0.0
        peak = max(peak, coarse[i])
        if not armed and coarse[i] < 0.8 * peak:
            armed = True
        if armed and coarse[i] >= floor and coarse[i] >= 1.4 * quiet:
            # The onset: the first point above the quiet level before the rise (the 8 ms
            # average may flag the rise up to 4 ms early, so search forward then).
            lo = max(0, i - gap)
            base = min(env[lo:max(lo + 1, i - hold)]) * 1.05 + eps
            start = i
            if env[start] > base:
                while start > lo and env[start - 1] > base:
                    start -= 1
            else:
                while start < min(len(env) - 1, i + gap) and env[start] <= base:
                    start += 1
            if not onsets or start > onsets[-1]:
                onsets.append(start)
            armed, peak, last = False, coarse[i], i
    return onsets


def grid_errors(found, step, count):
    """For each expected onset k * step: the signed distance to the nearest onset found within
    half a step, or None; and the onsets found that belong to no expected one."""
    errors, used = [], set()
    for k in range(count):
        expected = k * step
        best = min(found, key=lambda o: abs(o - expected), default=None)
        if best is not None and abs(best - expected) <= step / 2:
            errors.append(best - expected)
            used.add(best)
        else:
            errors.append(None)
    extra = [o for o in found if o not in used and o < count * step]
    return errors, extra


def onsets(args):
    rate, chans = read_wav(args.file)
    found = detect_onsets(envelope(chans), rate)
    step = args.step * rate
    errors, extra = grid_errors(found, step, args.count)
    hits = [e for e in errors if e is not None and abs(e) <= args.tolerance]
    worst_k, worst = max(((k, abs(e)) for k, e in enumerate(errors) if e is not None),
                         key=lambda kv: kv[1], default=(-1, float("nan")))
    matched = [e for e in errors if e is not None]
    mean = sum(matched) / len(matched) if matched else float("nan")
    missing = [k for k, e in enumerate(errors) if e is None]
    print(f"found={len(hits)} expected={args.count} missing={len(missing)} extra={len(extra)} "
          f"max_error={worst:.0f} mean_error={mean:.1f} worst={worst_k} "
          f"first_missing={missing[0] if missing else -1} detected={len(found)}")
    return 0 if len(hits) == args.count and not extra else 1


def made_up_notes(starts, rate, seconds, release):
    """One voice playing middle C, stereo: each note rises in 3 ms from wherever the last one has
    got to, holds 50 ms, then fades with the given time constant (a long one leaves each note
    sounding when the next starts, as a retriggered synth voice does)."""
    n = int(seconds * rate)
    w = 2 * math.pi * 261.63 / rate
    attack, hold = int(0.003 * rate), int(0.053 * rate)
    starts = sorted(starts)
    out, level, note, begin, from_level = [0.0] * n, 0.0, -1, 0, 0.0
    for i in range(n):
        if note + 1 < len(starts) and i == starts[note + 1]:
            note, begin, from_level = note + 1, i, level
        if note >= 0:
            t = i - begin
            if t < attack:
                level = from_level + (1.0 - from_level) * t / attack
            elif t < hold:
                level = 1.0
            else:
                level = math.exp(-(t - hold) / (release * rate))
        out[i] = 0.4 * level * math.sin(w * i)
    return [out, list(out)]


def selftest(_args):
    rate, step, count, ok = 48000, 6000, 40, True
    grid = [k * step for k in range(count)]
    cases = [
        # (what, note starts, release s, expect: max |error| bound, missing, moved by)
        ("gaps between notes", grid, 0.01, 3, 0, 0),
        ("notes ringing into the next", grid, 0.2, 32, 0, 0),
        ("one note 100 samples late", grid[:7] + [grid[7] + 100] + grid[8:], 0.01, None, 0, 100),
        ("one note left out", grid[:7] + grid[8:], 0.01, 3, 1, 0),
    ]
    for what, starts, release, bound, missing, moved in cases:
        found = detect_onsets(envelope(made_up_notes(starts, rate, 5.0, release)), rate)
        errors, extra = grid_errors(found, step, count)
        got_missing = sum(e is None for e in errors)
        worst = max((abs(e) for e in errors if e is not None), default=0)
        good = got_missing == missing and not extra and (worst <= bound if bound else abs(worst - moved) <= 3)
        ok = ok and good
        print(f"{'ok' if good else 'WRONG'}: {what}: missing={got_missing} extra={len(extra)} max_error={worst:.0f}")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("level")
    p.add_argument("file")
    p.add_argument("--peak-above", dest="above", type=float)
    p.add_argument("--peak-below", dest="below", type=float)
    p = sub.add_parser("compare")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--diff-above", dest="above", type=float)
    p.add_argument("--diff-below", dest="below", type=float)
    p = sub.add_parser("onsets")
    p.add_argument("file")
    p.add_argument("--step", type=float, required=True, help="seconds between expected onsets, the first at 0")
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--tolerance", type=float, required=True, help="samples")
    sub.add_parser("selftest")
    args = parser.parse_args()
    if args.command == "level":
        return level(args)
    if args.command == "compare":
        return compare(args)
    if args.command == "selftest":
        return selftest(args)
    return onsets(args)


if __name__ == "__main__":
    sys.exit(main())
