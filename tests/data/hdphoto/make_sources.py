#!/usr/bin/env python3
# Writes the small sources the HD Photo fixtures are encoded from, and the
# PAM references the decoder's output is compared with.
import math, struct, sys

W, H = 21, 13  # not a multiple of the 16-pixel macroblock

def rgb8(x, y):
    return ((x * 12) % 256, (y * 19) % 256, ((x * y) * 7 + 40) % 256)

def alpha8(x, y):
    return 0 if x < 3 else 255 if x > 17 else (x * 40 + y) % 256

def grey8(x, y):
    return (x * 11 + y * 5) % 256

def rgb16(x, y):
    return ((x * 3120 + y * 7) % 65536, (y * 5030 + 255) % 65536, ((x + y) * 1777) % 65536)

def linear(x, y):
    # scRGB: a few values below 0 and above 1 to clamp
    return ((x - 2) / 16.0, y / 10.0, 0.5 + 0.4 * math.sin(x + y))

    return ((x * 12) % 256, (y * 19) % 256, (x * y * 5) % 256, (x + y) * 6)

def alphaf(x, y):
    return min(1.0, x / 18.0)

def srgb(v):
    v = min(1.0, max(0.0, v))
    s = 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return int(s * 255 + 0.5)

def pam(path, w, h, depth, tupltype, pixel):
    with open(path, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n' % (w, h, depth, tupltype))
        for y in range(h):
            for x in range(w):
                f.write(bytes(pixel(x, y)))

def bmp(path, w, h, bpp, pixel):
    # bottom-up rows; 32-bit rows carry B G R A
    bypp = bpp // 8
    row = (w * bypp + 3) & ~3
    data = bytearray()
    for y in reversed(range(h)):
        line = bytearray()
        for x in range(w):
            line += bytes(pixel(x, y))
        data += line + bytes(row - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, len(data), 2835, 2835, 0, 0)
    open(path, 'wb').write(header + info + data)

def tiff(path, w, h, bits, samples, photometric, sampleformat, extra, rows):
    data = b''.join(rows)
    entries = []
    def tag(t, typ, count, value):
        entries.append((t, typ, count, value))
    n_tags = 12 + (1 if extra else 0)
    ifd_size = 2 + 12 * n_tags + 4
    bits_off = 8 + ifd_size
    res_off = bits_off + 2 * samples
    fmt_off = res_off + 16
    data_off = fmt_off + 2 * samples
    tag(256, 3, 1, w)
    tag(257, 3, 1, h)
    tag(258, 3, samples, bits_off if samples > 2 else bits)
    tag(259, 3, 1, 1)
    tag(262, 3, 1, photometric)
    tag(273, 4, 1, data_off)
    tag(277, 3, 1, samples)
    tag(278, 3, 1, h)
    tag(279, 4, 1, len(data))
    tag(282, 5, 1, res_off)
    tag(283, 5, 1, res_off + 8)
    if extra:
        tag(338, 3, 1, 2)  # unassociated alpha
    entries.append((339, 3, samples, fmt_off if samples > 2 else sampleformat))
    entries.sort()
    out = bytearray(b'II*\x00' + struct.pack('<I', 8))
    out += struct.pack('<H', len(entries))
    for t, typ, count, value in entries:
        if typ == 3 and count == 1:
            out += struct.pack('<HHIHH', t, typ, count, value, 0)
        else:
            out += struct.pack('<HHII', t, typ, count, value)
    out += struct.pack('<I', 0)
    assert len(out) == bits_off
    out += struct.pack('<%dH' % samples, *([bits] * samples))
    out += struct.pack('<IIII', 150, 1, 75, 1)
    out += struct.pack('<%dH' % samples, *([sampleformat] * samples))
    assert len(out) == data_off
    out += data
    open(path, 'wb').write(out)

def main():
    pam('rgb.pam', W, H, 3, b'RGB', rgb8)
    bmp('rgb.bmp', W, H, 24, lambda x, y: rgb8(x, y)[::-1])
    pam('rgba.pam', W, H, 4, b'RGB_ALPHA', lambda x, y: rgb8(x, y) + (alpha8(x, y),))
    bmp('rgba.bmp', W, H, 32, lambda x, y: rgb8(x, y)[::-1] + (alpha8(x, y),))
    pam('grey.pam', W, H, 1, b'GRAYSCALE', lambda x, y: (grey8(x, y),))
    with open('grey.pgm', 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (W, H) + bytes(grey8(x, y) for y in range(H) for x in range(W)))
    pam('rgb48.pam', W, H, 3, b'RGB', lambda x, y: tuple(srgb(v / 65535) for v in rgb16(x, y)))
    tiff('rgb48.tif', W, H, 16, 3, 2, 1, False,
         [b''.join(struct.pack('<3H', *rgb16(x, y)) for x in range(W)) for y in range(H)])
    pam('rgbaf.pam', W, H, 4, b'RGB_ALPHA',
        lambda x, y: tuple(srgb(v) for v in linear(x, y)) + (int(alphaf(x, y) * 255 + 0.5),))
    tiff('rgbaf.tif', W, H, 32, 4, 2, 3, True,
         [b''.join(struct.pack('<4f', *linear(x, y), alphaf(x, y)) for x in range(W)) for y in range(H)])
    pam('rgblin.pam', W, H, 3, b'RGB', lambda x, y: tuple(srgb(v) for v in linear(x, y)))
    # fixed point keeps 13 fraction bits
    tiff('rgbfix.tif', W, H, 16, 3, 2, 2, False,
         [b''.join(struct.pack('<3h', *[int(round(v * 8192)) for v in linear(x, y)]) for x in range(W)) for y in range(H)])
    tiff('rgbah.tif', W, H, 16, 4, 2, 3, True,
         [b''.join(struct.pack('<4e', *linear(x, y), alphaf(x, y)) for x in range(W)) for y in range(H)])
    # the lossy source: smooth, photo-like, 48 x 32
    photo = lambda x, y: (int(128 + 100 * math.sin(x / 7.0)), int(128 + 90 * math.cos(y / 5.0)), (x * 3 + y * 2) % 256)
    pam('photo.pam', 48, 32, 3, b'RGB', photo)
    bmp('photo.bmp', 48, 32, 24, lambda x, y: photo(x, y)[::-1])

main()
