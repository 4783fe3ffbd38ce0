#!/usr/bin/python3
"""Build src/sounds/music.mp3, the game's music track.

"Night Shift in Tower B" -- a small chiptune in A minor for the empty
office: a pulse-wave lead, a thin pulse arpeggio, a stepped triangle bass
and noise drums.  The whole score is written out below as plain text, so
changing a note means editing a string and running this script again.

The song is synthesised here with the Python standard library only, written
to a temporary 16 kHz WAV file and handed to lame, which resamples it to
8 kHz and writes MPEG-2.5 Layer III, mono, 32 kbit/s constant bit rate,
with an ID3v2 tag in front and the encoder's Info frame (so players know
the length; the game lists it as 2:12).  Nothing is random, so every run gives the same file.

Usage:  make-music.py [OUTPUT.mp3] [--wav FILE]
        --wav FILE also keeps the uncompressed mix for listening.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from array import array

# ---------------------------------------------------------------------------
# Timing
# ---------------------------------------------------------------------------

RATE = 16000                  # synthesis rate; lame brings it down to 8 kHz
BPM = 104
STEPS_PER_BAR = 16            # the score is written on a 16th-note grid
STEP = 60.0 / BPM / 4         # seconds per 16th note
TOTAL_SECONDS = 132.2         # shown as 2:12; what the score leaves is tail
FADE_SECONDS = 2.6            # the last chord fades away over this much

TITLE = 'TESTSONG'
ARTIST = 'Duskvane'

# ---------------------------------------------------------------------------
# The score
#
# Lead:   "NOTE:STEPS" tokens, e.g. "E5:4" is E in octave 5 for four 16ths,
#         "G#4:2", "Bb4:8"; "r:4" is a rest.  Bars are separated by "|"
#         (only for the reader; each bar must add up to 16 steps).
# Chords: one per bar.  Root plus m, 7, m7, maj7, m7b5, dim or nothing.
# Bass:   one 16-step pattern per bar: R root, O root an octave up,
#         F the chord's fifth, "-" holds the previous note, "." is silence.
# Drums:  two 16-step lanes per bar.  Kick/snare lane: k kick, s snare.
#         Hat lane: h closed hat, o open hat.  "fill" replaces the
#         section's last bar.
# Arp:    how the second pulse plays the chords: "fast" (the chord
#         shimmer), "slow", or None for silence.
# ---------------------------------------------------------------------------

SECTIONS = {
    'intro': dict(
        chords='Am Am F E7',
        lead='r:16 | r:16 | r:8 E5:2 D5:2 C5:4 | B4:12 r:4',
        bass=['................', 'R---------------',
              'R-------R-------', 'R-------R---O-R-'],
        drums=dict(ks='................', hh='h...h...h...h...'),
        arp='slow', echo=0.55, lead_level=0.7,
    ),
    'verse': dict(
        chords='Am F C G Am F Dm E',
        lead=('E5:4 A4:2 C5:2 E5:3 D5:1 C5:4 | A4:6 C5:2 F5:4 E5:2 C5:2 | '
              'G4:4 C5:2 E5:2 G5:4 E5:2 D5:2 | D5:8 B4:4 r:4 | '
              'E5:4 A4:2 C5:2 E5:3 D5:1 C5:2 B4:2 | '
              'A4:4 C5:2 F5:2 A5:4 G5:2 F5:2 | '
              'F5:4 E5:2 D5:2 C5:4 D5:2 B4:2 | G#4:8 B4:4 E5:2 r:2'),
        bass=['R-.RO-.RR-.RO-F-'],
        drums=dict(ks='k.......s..k....', hh='h.h.h.h.h.h.h.h.',
                   fill='k.......s...s.ss'),
        arp='fast', echo=0.30,
    ),
    'verse2': dict(
        chords='Am F C G Am F Dm E7',
        lead=('E5:4 A4:2 C5:2 E5:3 D5:1 C5:4 | A4:6 C5:2 F5:4 E5:2 C5:2 | '
              'G4:4 C5:2 E5:2 G5:4 E5:2 D5:2 | D5:4 G5:4 F5:2 E5:2 D5:4 | '
              'E5:4 A4:2 C5:2 E5:3 D5:1 C5:2 B4:2 | '
              'A4:4 C5:2 F5:2 A5:4 G5:2 F5:2 | '
              'F5:2 E5:2 D5:2 E5:2 F5:4 A5:4 | G#5:6 E5:2 B4:4 D5:2 E5:2'),
        bass=['R-.RO-.RR-.RO-F-'],
        drums=dict(ks='k.......s..k....', hh='h.h.h.h.h.h.h.ho',
                   fill='k.......s.s.ssss'),
        arp='fast', echo=0.30,
    ),
    'chorus': dict(
        chords='Dm7 G7 Cmaj7 Fmaj7 Bm7b5 E7 Am Am',
        lead=('A5:4 F5:2 D5:2 A5:3 G5:1 F5:4 | G5:6 F5:2 D5:4 B4:4 | '
              'E5:4 G5:2 C6:2 B5:3 A5:1 G5:4 | A5:8 F5:4 C5:4 | '
              'D5:4 F5:2 A5:2 G5:3 F5:1 D5:4 | E5:4 G#5:4 B5:4 D6:4 | '
              'C6:6 B5:2 A5:8 | A5:12 r:4'),
        bass=['R.ROR.ROR.ROR.RO'],
        drums=dict(ks='k.....k.s.k...s.', hh='h.hhh.hhh.hhh.ho',
                   fill='k.....k.s.s.ssss'),
        arp='fast', echo=0.25,
    ),
    'bridge': dict(
        chords='F Fm Am Am Dm Bb E E7',
        lead=('C5:8 A4:4 F4:4 | Ab4:8 C5:4 F5:4 | E5:16 | '
              'r:4 E5:2 D5:2 C5:4 B4:4 | A4:8 D5:4 F5:4 | F5:6 D5:2 Bb4:8 | '
              'B4:8 G#4:4 B4:4 | D5:4 E5:4 G#5:4 B5:4'),
        bass=['R---------------', 'R---------------', 'R-------O-------',
              'R-------F-------', 'R---------------', 'R---------------',
              'R-------O-------', 'R-R-O-R-O-R-OOOO'],
        drums=dict(ks='k...............', hh='h...h...h...h...',
                   fill='k...s...s.s.ssss'),
        arp='slow', echo=0.55,
    ),
    'outro': dict(
        chords='Am F E7 Am',
        lead='E5:4 C5:4 A4:8 | A4:4 C5:4 F5:8 | E5:4 D5:4 B4:4 G#4:4 | A4:16',
        bass=['R-------O-------', 'R-------O-------', 'R-------O-------',
              'R---------------'],
        drums=dict(ks='k...............', hh='h...h...h...h...',
                   fill='k...............'),
        arp='slow', echo=0.55,
    ),
}

# The final chorus doubles the lead an octave down on a third pulse.
ARRANGEMENT = [
    ('intro', {}),
    ('verse', {}),
    ('chorus', {}),
    ('verse2', {}),
    ('chorus', {}),
    ('bridge', {}),
    ('chorus', {'double': True}),
    ('outro', {}),
]

# Mix levels of the voices
LEVEL_LEAD = 0.30
LEVEL_DOUBLE = 0.13
LEVEL_ARP = 0.11
LEVEL_BASS = 0.36
LEVEL_KICK = 0.50
LEVEL_SNARE = 0.24
LEVEL_HAT = 0.07

# ---------------------------------------------------------------------------
# Score parsing
# ---------------------------------------------------------------------------

NOTE_OFFSETS = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
CHORD_SHAPES = {
    '': (0, 4, 7), 'm': (0, 3, 7), '7': (0, 4, 7, 10), 'm7': (0, 3, 7, 10),
    'maj7': (0, 4, 7, 11), 'm7b5': (0, 3, 6, 10), 'dim': (0, 3, 6),
}


def pitch_class(name):
    """'C' -> 0, 'G#' -> 8, 'Bb' -> 10."""
    pc = NOTE_OFFSETS[name[0]]
    for acc in name[1:]:
        pc += {'#': 1, 'b': -1}[acc]
    return pc % 12


def note_number(name):
    """MIDI note number of e.g. 'A4' (69), 'G#5', 'Bb4'."""
    letters, octave = name[:-1], int(name[-1])
    return 12 * (octave + 1) + NOTE_OFFSETS[letters[0]] + sum(
        {'#': 1, 'b': -1}[acc] for acc in letters[1:])


def note_freq(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def parse_chord(symbol):
    """'Bm7b5' -> (root pitch class, intervals)."""
    root = symbol[0]
    rest = symbol[1:]
    if rest[:1] in ('#', 'b'):
        root += rest[0]
        rest = rest[1:]
    return pitch_class(root), CHORD_SHAPES[rest]


def parse_lead(text, bars):
    """Return [(start step, length, midi or None)] and check bar lengths."""
    notes = []
    pos = 0
    for bar_no, bar in enumerate(text.split('|')):
        bar_steps = 0
        for token in bar.split():
            name, steps = token.split(':')
            steps = int(steps)
            notes.append((pos, steps, None if name == 'r' else
                          note_number(name)))
            pos += steps
            bar_steps += steps
        if bar_steps != STEPS_PER_BAR:
            raise ValueError('bar %d of %r has %d steps'
                             % (bar_no + 1, text, bar_steps))
    if pos != bars * STEPS_PER_BAR:
        raise ValueError('lead %r covers %d steps, want %d'
                         % (text, pos, bars * STEPS_PER_BAR))
    return notes


def parse_pattern(pattern):
    """'R-.O' -> [(step, length, symbol)] for a 16-step bass/drum pattern."""
    if len(pattern) != STEPS_PER_BAR:
        raise ValueError('pattern %r is not %d steps' % (pattern,
                                                          STEPS_PER_BAR))
    events = []
    for step, ch in enumerate(pattern):
        if ch == '-':
            if events:
                s, length, sym = events[-1]
                events[-1] = (s, length + 1, sym)
        elif ch != '.':
            events.append((step, 1, ch))
    return events


def bass_note(root_pc, shape, symbol):
    root = 38 + (root_pc - 2) % 12          # keep roots between D2 and C#3
    return {'R': root, 'O': root + 12, 'F': root + shape[2]}[symbol]


def arp_voicing(root_pc, shape):
    root = 57 + (root_pc - 9) % 12          # roots between A3 and G#4
    return [root + i for i in shape]


def build_events():
    """Flatten the arrangement into note lists for every voice.

    Returns a dict of lists; times are in steps from the start of the song.
    """
    ev = {'lead': [], 'double': [], 'bass': [], 'drum': [], 'chords': []}
    bar0 = 0
    for name, extra in ARRANGEMENT:
        sec = dict(SECTIONS[name])
        sec.update(extra)
        chords = [parse_chord(c) for c in sec['chords'].split()]
        bars = len(chords)
        base = bar0 * STEPS_PER_BAR
        level = sec.get('lead_level', 1.0)
        for start, length, midi in parse_lead(sec['lead'], bars):
            if midi is not None:
                ev['lead'].append((base + start, length, midi, level,
                                   sec['echo']))
                if sec.get('double'):
                    ev['double'].append((base + start, length, midi - 12))
        for b, (root_pc, shape) in enumerate(chords):
            bar_start = base + b * STEPS_PER_BAR
            ev['chords'].append((bar_start, arp_voicing(root_pc, shape),
                                 sec['arp']))
            bass = sec['bass'][b % len(sec['bass'])]
            for step, length, sym in parse_pattern(bass):
                ev['bass'].append((bar_start + step, length,
                                   bass_note(root_pc, shape, sym)))
            last = b == bars - 1
            ks = sec['drums'].get('fill') if last else None
            for lane in (ks or sec['drums']['ks'], sec['drums']['hh']):
                for step, _, sym in parse_pattern(lane):
                    ev['drum'].append((bar_start + step, sym))
        bar0 += bars
    ev['total_steps'] = bar0 * STEPS_PER_BAR
    return ev


# ---------------------------------------------------------------------------
# Synthesis
# ---------------------------------------------------------------------------

def poly_blep(t, dt):
    """Band-limiting correction around a step at phase 0."""
    if t < dt:
        t /= dt
        return t + t - t * t - 1.0
    if t > 1.0 - dt:
        t = (t - 1.0) / dt
        return t * t + t + t + 1.0
    return 0.0


def pulse(buf, start, count, freq, amp_at, duty_at=None, duty=0.25,
          vibrato=None):
    """Add a band-limited pulse wave to buf.

    amp_at(i) gives the envelope at sample i of the note, duty_at(i) the
    pulse width, vibrato(i) a pitch factor; all are optional shapes.
    """
    phase = 0.0
    end = min(len(buf), start + count)
    for n in range(start, end):
        i = n - start
        f = freq * vibrato(i) if vibrato else freq
        dt = f / RATE
        d = duty_at(i) if duty_at else duty
        v = 1.0 if phase < d else -1.0
        v += poly_blep(phase, dt)
        p2 = phase - d
        if p2 < 0.0:
            p2 += 1.0
        v -= poly_blep(p2, dt)
        v -= 2.0 * d - 1.0                  # remove the pulse's DC
        buf[n] += amp_at(i) * v
        phase += dt
        if phase >= 1.0:
            phase -= 1.0


def lead_voice(buf, send, notes):
    """Pulse lead: soft attack, slow pulse-width sweep, delayed vibrato."""
    step_len = STEP * RATE
    attack = 0.006 * RATE
    release = 0.05 * RATE
    vib_delay = 0.20 * RATE
    vib_ramp = 0.25 * RATE
    vib_rate = 5.5 / RATE
    two_pi = 2.0 * math.pi
    for start, length, midi, level, echo in notes:
        s0 = int(round(start * step_len))
        n = int(round(length * step_len))
        gate = n - int(0.02 * RATE)           # short gap between notes

        def amp(i, level=level, gate=gate):
            if i < attack:
                a = i / attack
            else:
                a = 0.72 + 0.28 * math.exp(-(i - attack) / (0.18 * RATE))
            if i > gate:
                a *= max(0.0, 1.0 - (i - gate) / release)
            return a * level * LEVEL_LEAD

        def vib(i):
            if i < vib_delay:
                return 1.0
            depth = min(1.0, (i - vib_delay) / vib_ramp) * 0.012
            return 1.0 + depth * math.sin(two_pi * vib_rate * (i - vib_delay))

        def duty(i):
            return 0.30 + 0.12 * math.sin(two_pi * 0.9 * i / RATE)

        tmp = [0.0] * (gate + int(release) + 1)
        pulse(tmp, 0, len(tmp), note_freq(midi), amp, duty_at=duty,
              vibrato=vib)
        for i, v in enumerate(tmp):
            if s0 + i < len(buf):
                buf[s0 + i] += v
                send[s0 + i] += v * echo


def double_voice(buf, notes):
    """Square wave an octave under the lead, plucky, for the last chorus."""
    step_len = STEP * RATE
    for start, length, midi in notes:
        s0 = int(round(start * step_len))
        n = int(round(length * step_len)) - int(0.015 * RATE)

        def amp(i, n=n):
            a = 0.55 + 0.45 * math.exp(-i / (0.08 * RATE))
            if i > n - 80:
                a *= max(0.0, (n - i) / 80.0)
            return a * LEVEL_DOUBLE

        pulse(buf, s0, n, note_freq(midi), amp, duty=0.5)


def arp_voice(buf, chords, total_samples):
    """Thin pulse cycling through the chord tones.

    "fast" steps through the chord every 2/50 s and re-strikes every 8th
    note; "slow" walks the chord in 16ths an octave up, softly.
    """
    step_len = STEP * RATE
    bounds = [int(round(s * step_len)) for s, _, _ in chords]
    bounds.append(total_samples)      # the last chord rings into the tail
    phase = 0.0
    duty = 0.125
    tick = int(RATE * 2 / 50)
    for k, (_, tones, style) in enumerate(chords):
        if style is None:
            continue
        a, b = bounds[k], min(bounds[k + 1], len(buf))
        if style == 'fast':
            freqs = [note_freq(m) for m in tones]
            strike = 2 * step_len
            decay = 0.10 * RATE
            floor = 0.35
        else:
            order = tones + [tones[0] + 12] + tones[1:][::-1]
            freqs = [note_freq(m + 12) for m in order]
            strike = step_len
            decay = 0.12 * RATE
            floor = 0.25
        nf = len(freqs)
        for n in range(a, b):
            i = n - a
            if style == 'fast':
                f = freqs[(i // tick) % nf]
            else:
                f = freqs[int(i / step_len) % nf]
            dt = f / RATE
            env = floor + (1.0 - floor) * math.exp(-(i % strike) / decay)
            v = 1.0 if phase < duty else -1.0
            v += poly_blep(phase, dt)
            p2 = phase - duty
            if p2 < 0.0:
                p2 += 1.0
            v -= poly_blep(p2, dt)
            v -= 2.0 * duty - 1.0
            buf[n] += v * env * LEVEL_ARP
            phase += dt
            if phase >= 1.0:
                phase -= 1.0


def bass_voice(buf, notes, total_samples):
    """Stepped 16-level triangle, like the old sound chips had."""
    step_len = STEP * RATE
    phase = 0.0
    last_start = max(s for s, _, _ in notes)
    for start, length, midi in notes:
        s0 = int(round(start * step_len))
        if start == last_start:
            n = total_samples - s0          # the final root rings out
        else:
            n = int(round(length * step_len)) - int(0.012 * RATE)
        dt = note_freq(midi) / RATE
        for i in range(n):
            if s0 + i >= len(buf):
                break
            tri = 4.0 * abs(phase - 0.5) - 1.0
            tri = round((tri + 1.0) * 7.5) / 7.5 - 1.0
            env = 1.0 if i < n - 60 else (n - i) / 60.0
            buf[s0 + i] += tri * env * LEVEL_BASS
            phase += dt
            if phase >= 1.0:
                phase -= 1.0


class Lfsr:
    """15-bit noise shift register, clocked at a chosen rate."""

    def __init__(self):
        self.reg = 0x7FFF

    def bit(self):
        fb = (self.reg ^ (self.reg >> 1)) & 1
        self.reg = (self.reg >> 1) | (fb << 14)
        return 1.0 if self.reg & 1 else -1.0


def drum_voice(buf, hits):
    step_len = STEP * RATE
    noise = Lfsr()
    for step, sym in hits:
        s0 = int(round(step * step_len))
        if sym == 'k':
            # triangle with a fast falling pitch, plus a tiny noise click
            n = int(0.22 * RATE)
            phase = 0.0
            for i in range(n):
                t = i / RATE
                f = 45.0 + 130.0 * math.exp(-t / 0.03)
                tri = 4.0 * abs(phase - 0.5) - 1.0
                env = math.exp(-t / 0.07)
                click = noise.bit() * math.exp(-t / 0.004) * 0.4
                if s0 + i < len(buf):
                    buf[s0 + i] += (tri * env + click) * LEVEL_KICK
                phase = (phase + f / RATE) % 1.0
        elif sym == 's':
            # noise clocked at 8 kHz over a short falling tone
            n = int(0.18 * RATE)
            phase = 0.0
            held = 0.0
            for i in range(n):
                t = i / RATE
                if i % 2 == 0:
                    held = noise.bit()
                tone = (4.0 * abs(phase - 0.5) - 1.0) * math.exp(-t / 0.04)
                phase = (phase + (190.0 - 60.0 * t / 0.18) / RATE) % 1.0
                v = held * math.exp(-t / 0.055) + 0.6 * tone
                if s0 + i < len(buf):
                    buf[s0 + i] += v * LEVEL_SNARE
        else:
            # hats: full-rate noise through a crude high-pass
            decay = 0.025 if sym == 'h' else 0.12
            n = int(decay * 6 * RATE)
            prev = 0.0
            for i in range(n):
                x = noise.bit()
                v = x - prev
                prev = x
                if s0 + i < len(buf):
                    buf[s0 + i] += (0.5 * v * math.exp(-i / (decay * RATE))
                                    * LEVEL_HAT)


def echo(send, delay_steps=3, feedback=0.38, damping=0.35):
    """Feedback delay with a soft low-pass in the loop: the empty room."""
    d = int(round(delay_steps * STEP * RATE))
    out = [0.0] * len(send)
    lp = 0.0
    for n in range(len(send)):
        back = out[n - d] if n >= d else 0.0
        lp += (1.0 - damping) * (back - lp)
        out[n] = send[n] * 0.5 + feedback * lp
    return out


def render():
    ev = build_events()
    score_seconds = ev['total_steps'] * STEP
    if score_seconds > TOTAL_SECONDS - 1.0:
        raise ValueError('score is %.2f s, too long for %.1f s'
                         % (score_seconds, TOTAL_SECONDS))
    total = int(round(TOTAL_SECONDS * RATE))
    mix = [0.0] * total
    send = [0.0] * total
    lead_voice(mix, send, ev['lead'])
    double_voice(mix, ev['double'])
    arp_voice(mix, ev['chords'], total)
    bass_voice(mix, ev['bass'], total)
    drum_voice(mix, ev['drum'])
    wet = echo(send)

    # DC blocker, fades, then normalise to -1.5 dBFS
    out = [0.0] * total
    x1 = y1 = 0.0
    fade_len = int(FADE_SECONDS * RATE)
    fade_in = int(0.01 * RATE)
    for n in range(total):
        x = mix[n] + wet[n]
        y = x - x1 + 0.9985 * y1
        x1, y1 = x, y
        g = 1.0
        if n < fade_in:
            g = n / fade_in
        if n >= total - fade_len:
            g *= ((total - n) / fade_len) ** 2
        out[n] = y * g
    peak = max(abs(v) for v in out)
    gain = 10 ** (-1.5 / 20) / peak
    return array('h', (int(round(v * gain * 32767)) for v in out))


def write_wav(path, pcm):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        if sys.byteorder != 'little':
            pcm = array('h', pcm)
            pcm.byteswap()
        w.writeframes(pcm.tobytes())


def encode(wav_path, mp3_path):
    cmd = ['lame', '--quiet', '--noreplaygain',
           '-m', 'm', '--resample', '8', '-b', '32', '--cbr',
           '--id3v2-only', '--id3v2-latin1', '--tt', TITLE, '--ta', ARTIST,
           wav_path, mp3_path]
    subprocess.run(cmd, check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.normpath(os.path.join(here, '..', '..', 'src',
                                            'sounds', 'music.mp3'))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('output', nargs='?', default=default)
    ap.add_argument('--wav', help='also keep the 16 kHz mix here')
    args = ap.parse_args()
    if not shutil.which('lame'):
        sys.exit('make-music: lame is needed (apt-get install lame)')

    pcm = render()
    with tempfile.TemporaryDirectory() as tmp:
        wav_path = os.path.join(tmp, 'music.wav')
        write_wav(wav_path, pcm)
        encode(wav_path, args.output)
        if args.wav:
            shutil.copyfile(wav_path, args.wav)
    print('%s: %.3f s of music, %d bytes'
          % (args.output, len(pcm) / RATE, os.path.getsize(args.output)))


if __name__ == '__main__':
    main()
