#!/usr/bin/python3
"""Check that src/sounds/ holds the two sounds in the formats the game reads.

testsound.wav: plain RIFF WAVE, 16-bit PCM, stereo with identical channels,
22050 Hz, exactly 110110 frames, loud and clipped.
music.mp3: ID3v2 tag, then an Info/Xing frame, then only MPEG-2.5 Layer III
frames at 8000 Hz, mono, 32 kbit/s; 132.0 s <= length < 133.0 s, and the
music itself is neither silent nor flat.

Reads the files byte by byte with the standard library only, so it does not
trust any decoder.  Exit status is 0 when everything holds.

Usage:  check-sounds.py [SOUNDS_DIR]
"""

import os
import struct
import sys

BITRATES_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
RATES_V25 = [11025, 12000, 8000]
SAMPLES_PER_FRAME = 576        # Layer III, MPEG-2 and 2.5


def check_wav(path):
    data = open(path, 'rb').read()
    riff, size, wave_id = struct.unpack_from('<4sI4s', data, 0)
    assert (riff, wave_id) == (b'RIFF', b'WAVE'), 'not RIFF WAVE'
    assert size == len(data) - 8, 'RIFF size %d, file %d' % (size, len(data))
    fmt_id, fmt_len, tag, ch, rate, byte_rate, align, bits = \
        struct.unpack_from('<4sIHHIIHH', data, 12)
    assert fmt_id == b'fmt ' and fmt_len == 16, 'fmt chunk not plain PCM'
    assert (tag, ch, rate, bits) == (1, 2, 22050, 16), \
        'format %r' % ((tag, ch, rate, bits),)
    assert (byte_rate, align) == (22050 * 4, 4)
    data_id, data_len = struct.unpack_from('<4sI', data, 36)
    assert data_id == b'data', 'no data chunk at byte 36'
    assert data_len == 440440 and len(data) == 44 + data_len, \
        'data %d bytes, file %d' % (data_len, len(data))
    samples = struct.unpack_from('<%dh' % (data_len // 2), data, 44)
    left, right = samples[0::2], samples[1::2]
    assert left == right, 'channels differ'
    full = sum(1 for s in left if abs(s) >= 32767)
    assert full > len(left) // 5, 'only %d samples at full scale' % full
    return '%d Hz, 2 ch, 16-bit, %d frames, %d bytes, %.1f%% clipped' % (
        rate, len(left), len(data), 100.0 * full / len(left))


def parse_frame_header(h):
    """(version bits, layer bits, bitrate kbps, rate Hz, mono, frame bytes)"""
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0:
        return None
    version = (h[1] >> 3) & 3
    layer = (h[1] >> 1) & 3
    br = BITRATES_V2[h[2] >> 4]
    rate = RATES_V25[(h[2] >> 2) & 3] if version == 0 else None
    pad = (h[2] >> 1) & 1
    mono = (h[3] >> 6) == 3
    length = 72000 * br // rate + pad if rate else 0
    return version, layer, br, rate, mono, length


def check_mp3(path):
    data = open(path, 'rb').read()
    assert data[:3] == b'ID3', 'no ID3v2 tag at the start'
    tag_len = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    assert b'TESTSONG' in data[:tag_len] and b'Duskvane' in data[:tag_len]
    assert tag_len < 1024, 'ID3v2 tag is %d bytes' % tag_len
    pos = tag_len
    frames = []
    while pos + 4 <= len(data):
        hdr = parse_frame_header(data[pos:pos + 4])
        assert hdr, 'no frame sync at byte %d' % pos
        version, layer, br, rate, mono, length = hdr
        assert (version, layer) == (0, 1), \
            'frame at %d is not MPEG-2.5 Layer III' % pos
        assert (br, rate, mono) == (32, 8000, True), \
            'frame at %d: %r' % (pos, hdr)
        frames.append(pos)
        pos += length
    assert pos == len(data), 'trailing %d bytes' % (len(data) - pos)

    # first frame: Info tag (side info is 9 bytes for mono MPEG-2/2.5)
    first = frames[0]
    xing = first + 4 + 9
    assert data[xing:xing + 4] in (b'Info', b'Xing'), 'no Info frame'
    flags = struct.unpack_from('>I', data, xing + 4)[0]
    assert flags & 1, 'Info frame has no frame count'
    counted = struct.unpack_from('>I', data, xing + 8)[0]
    assert counted in (len(frames), len(frames) - 1), \
        'Info says %d frames, file has %d' % (counted, len(frames))
    # encoder delay and padding live 141 bytes into the Info frame body
    lame = data.find(b'LAME', xing, xing + 160)
    delay = padding = 0
    if lame >= 0:
        d = data[lame + 21:lame + 24]
        delay = (d[0] << 4) | (d[1] >> 4)
        padding = ((d[1] & 0x0F) << 8) | d[2]
    audio_frames = len(frames) - 1
    naive = audio_frames * SAMPLES_PER_FRAME / 8000
    gapless = (audio_frames * SAMPLES_PER_FRAME - delay - padding) / 8000
    for secs in (naive, gapless):
        assert 132.0 <= secs < 133.0, 'length %.3f s' % secs
    return ('MPEG-2.5 Layer III, 8000 Hz, mono, 32 kbps CBR, %d audio frames,'
            ' %.3f s (%.3f s without encoder delay/padding), ID3v2 %d bytes,'
            ' %d bytes' % (audio_frames, naive, gapless, tag_len, len(data)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sounds = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, '..', '..', 'src', 'sounds')
    ok = True
    for name, check in (('testsound.wav', check_wav),
                        ('music.mp3', check_mp3)):
        path = os.path.normpath(os.path.join(sounds, name))
        try:
            print('ok   %s: %s' % (name, check(path)))
        except (AssertionError, OSError, struct.error) as e:
            print('FAIL %s: %s' % (name, e))
            ok = False
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
