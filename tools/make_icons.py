#!/usr/bin/env python3
"""Draws the two window icons (32 x 32, 16 colours) and writes them as XPM sources for
the Qt front end, as PNGs for the desktop entry (the main icon also at the sizes of the
icon theme, data/icons/) and as ICO files for the resources of the Windows front end.
Run from the repository root:
    python3 tools/make_icons.py
"""
import os
import struct
import zlib

# The classic 16-colour palette, by the character each colour has in the XPM.
PALETTE = {
    ' ': None,          # transparent
    'k': (0, 0, 0),     # black
    'o': (128, 128, 0),  # olive
    'y': (255, 255, 0),  # yellow
    'w': (255, 255, 255),
    's': (192, 192, 192),  # silver
    'g': (128, 128, 128),  # grey
    'n': (0, 0, 128),   # navy
    'b': (0, 0, 255),   # blue
    'G': (0, 128, 0),   # green
    'l': (0, 255, 0),   # lime
    'r': (128, 0, 0),   # maroon
}


def canvas():
    return [[' '] * 32 for _ in range(32)]


def rect(c, x0, y0, x1, y1, fill, outline='k'):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            c[y][x] = outline if edge and outline else fill


def folder(c, x, y, w, h, body='y', shade='o'):
    """A closed folder: a tab on the top left, the body below it."""
    tab = max(4, w // 3)
    rect(c, x, y, x + tab, y + 3, shade)
    rect(c, x, y + 2, x + w - 1, y + h - 1, body)
    for i in range(x + 1, x + w - 1):  # a light edge under the tab line
        c[y + 3][i] = 'w'


def main_icon():
    # A chain of nested folders, each inside the one before: what the program makes.
    c = canvas()
    folder(c, 1, 2, 20, 15)
    folder(c, 7, 9, 17, 13)
    folder(c, 13, 16, 16, 13)
    # A green plus below the chain: folders are created.
    for i in range(2, 11):
        for t in (0, 1):
            c[24 + t][i] = 'G'
            c[20 + i - 2][5 + t] = 'G'
    return c


def picker_icon():
    # An open folder above a drive: choosing a folder on a drive.
    c = canvas()
    rect(c, 2, 21, 29, 29, 's')          # the drive's case
    rect(c, 4, 26, 27, 27, 'g', None)    # its slot
    c[23][25] = 'l'
    c[23][26] = 'l'
    folder(c, 5, 2, 22, 17)
    # The open flap, leaning forward.
    for row, y in enumerate(range(9, 19)):
        x0 = 3 + (9 - row) // 3
        x1 = 27 + (9 - row) // 3
        for x in range(x0, min(x1, 31) + 1):
            c[y][x] = 'k' if x in (x0, min(x1, 31)) or y in (9, 18) else 'y'
    # A blue check mark on the flap.
    for x, y in ((10, 13), (11, 14), (12, 15), (13, 14), (14, 13), (15, 12), (16, 11), (17, 10)):
        c[y][x] = 'b'
        c[y + 1][x] = 'n'
    return c


def write_xpm(c, name, path):
    used = sorted({ch for row in c for ch in row})
    lines = [f'// Drawn by tools/make_icons.py; 32 x 32, 16 colours.',
             f'static const char* const {name}[] = {{',
             f'"32 32 {len(used)} 1",']
    for ch in used:
        rgb = PALETTE[ch]
        lines.append(f'"{ch} c None",' if rgb is None else f'"{ch} c #{rgb[0]:02X}{rgb[1]:02X}{rgb[2]:02X}",')
    for i, row in enumerate(c):
        lines.append('"' + ''.join(row) + '"' + (',' if i < 31 else ''))
    lines.append('};')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def rgba(ch):
    rgb = PALETTE[ch]
    return (0, 0, 0, 0) if rgb is None else (*rgb, 255)


def scaled(c, size):
    """The picture at size x size: whole blocks for a multiple of 32, so the pixel art
    stays sharp; otherwise each pixel averages the area it covers (alpha-weighted)."""
    if size % 32 == 0:
        k = size // 32
        return [[rgba(c[y // k][x // k]) for x in range(size)] for y in range(size)]
    step = 32 / size
    rows = []
    for ty in range(size):
        row = []
        for tx in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            y0, y1 = ty * step, (ty + 1) * step
            x0, x1 = tx * step, (tx + 1) * step
            for sy in range(int(y0), min(32, int(y1 + 0.999999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(32, int(x1 + 0.999999))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx)) / (step * step)
                    r, g, b, a = rgba(c[sy][sx])
                    acc[0] += r * a * w
                    acc[1] += g * a * w
                    acc[2] += b * a * w
                    acc[3] += a * w
            a = acc[3]
            row.append((0, 0, 0, 0) if a < 0.5 else
                       tuple(round(v / a) for v in acc[:3]) + (round(a),))
        rows.append(row)
    return rows


def write_png(c, path, size=32):
    raw = b''
    for row in scaled(c, size):
        raw += b'\x00'
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(png)


# The classic 16-colour palette in its usual order: an ICO of 4 bits per pixel indexes it.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def write_ico(c, path):
    # One 32 x 32 image of 4 bits per pixel: colour rows, then the transparency mask,
    # both from the bottom row up, each row padded to 4 bytes.
    xor = b''
    mask = b''
    for row in reversed(c):
        nibbles = [0 if PALETTE[ch] is None else VGA16.index(PALETTE[ch]) for ch in row]
        xor += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, 32, 2))
        bits = 0
        for ch in row:
            bits = (bits << 1) | (1 if PALETTE[ch] is None else 0)
        mask += bits.to_bytes(4, 'big')
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    image = header + palette + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, 'wb') as f:
        f.write(directory + image)


if __name__ == '__main__':
    m, p = main_icon(), picker_icon()
    write_xpm(m, 'kMainIconXpm', 'src/ui/qt/icons/main_icon.xpm')
    write_xpm(p, 'kPickerIconXpm', 'src/ui/qt/icons/picker_icon.xpm')
    write_png(m, 'data/delver.png')
    # The sizes a desktop asks the hicolor theme for (menus, launchers, software centres).
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        write_png(m, f'data/icons/{size}x{size}/delver.png', size)
    write_png(p, 'data/delver-picker.png')
    write_ico(m, 'data/delver.ico')
    write_ico(p, 'data/delver-picker.ico')
