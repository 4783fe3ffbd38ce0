#!/usr/bin/python3
"""Build src/sounds/testsound.wav, the machine's speaker test.

The sound is meant to be ugly on purpose: a mains hum with a stack of
harmonics and a wash of white and pink noise, all driven hard into the
rails so that most of it clips at full scale.  It is what an old speaker
test sounds like when the amplifier is turned all the way up.

Format: RIFF WAVE, 16-bit signed PCM, 2 identical channels, 22050 Hz,
exactly 110110 frames (about 4.99 s), plain 44-byte header.

Only the Python standard library is used, and the noise comes from our
own fixed-seed generator, so every run writes the same bytes.

Usage:  make-testsound.py [OUTPUT]   (default: src/sounds/testsound.wav)
"""

import math
import os
import struct
import sys
import wave

RATE = 22050
FRAMES = 110110
CHANNELS = 2
SEED = 0x1987BEEF

HUM_HZ = 50.0
# (harmonic number, relative level): odd harmonics dominate, which gives
# the buzzy, rectified sound of a bad ground loop.
HUM_HARMONICS = [(1, 1.00), (2, 0.35), (3, 0.60), (4, 0.20), (5, 0.40),
                 (7, 0.25), (9, 0.15), (11, 0.10), (13, 0.06)]
HUM_LEVEL = 0.55
WHITE_LEVEL = 0.45
PINK_LEVEL = 0.50
DRIVE = 3.2          # gain before the hard clipper
FULL_SCALE = 32767


class XorShift32:
    """Tiny deterministic PRNG, independent of the Python version."""

    def __init__(self, seed):
        self.state = (seed & 0xFFFFFFFF) or 1

    def next_unit(self):
        """Next value, uniform in [-1, 1)."""
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0


def render():
    """Return the mono signal as a list of ints in [-32767, 32767]."""
    rng = XorShift32(SEED)
    hum_norm = sum(level for _, level in HUM_HARMONICS)
    # pink noise: Paul Kellet's economy filter over white noise
    b0 = b1 = b2 = 0.0
    out = []
    two_pi = 2.0 * math.pi
    for n in range(FRAMES):
        t = n / RATE
        hum = 0.0
        for harmonic, level in HUM_HARMONICS:
            hum += level * math.sin(two_pi * HUM_HZ * harmonic * t)
        hum /= hum_norm

        white = rng.next_unit()
        b0 = 0.99765 * b0 + white * 0.0990460
        b1 = 0.96300 * b1 + white * 0.2965164
        b2 = 0.57000 * b2 + white * 1.0526913
        pink = (b0 + b1 + b2 + white * 0.1848) * 0.25

        x = DRIVE * (HUM_LEVEL * hum + WHITE_LEVEL * rng.next_unit()
                     + PINK_LEVEL * pink)
        x = max(-1.0, min(1.0, x))
        out.append(int(round(x * FULL_SCALE)))
    return out


def write_wav(path, mono):
    frame = struct.Struct('<hh')
    data = b''.join(frame.pack(s, s) for s in mono)
    with wave.open(path, 'wb') as w:
        w.setnchannels(CHANNELS)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, '..', '..', 'src', 'sounds', 'testsound.wav')
    path = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default)
    mono = render()
    assert len(mono) == FRAMES
    write_wav(path, mono)
    clipped = sum(1 for s in mono if abs(s) == FULL_SCALE)
    print('%s: %d frames, %d Hz, %d ch, %.1f%% of samples at full scale'
          % (path, FRAMES, RATE, CHANNELS, 100.0 * clipped / FRAMES))


if __name__ == '__main__':
    main()
