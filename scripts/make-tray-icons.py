#!/usr/bin/env python3
"""Draws the four tray icons: a shield on a disc coloured by connection state.

Each is drawn at every size a panel asks for (its icon size times the
desktop's scale), so that none is stretched or squeezed from another size:
tray_<state>.png at 64 px and tray_<state>_<size>.png for the others."""
import math, struct, zlib, pathlib

SIZES = (16, 22, 24, 32, 48, 64, 96, 128)
COLOURS = {"disconnected": (100, 116, 139), "connecting": (245, 158, 11), "connected": (34, 197, 94),
           "blocked": (220, 38, 38)}

def inside_shield(x, y):
    # Shield of the app's logo, in a 0..1 box.
    if y < 0.18 or y > 0.86:
        return False
    half = 0.30 if y < 0.55 else 0.30 * max(0.0, (0.86 - y) / 0.31) ** 0.8
    return abs(x - 0.5) <= half

def pixel(px, py, rgb, size):
    samples = 4
    disc = shield = 0
    for sx in range(samples):
        for sy in range(samples):
            x = (px + (sx + 0.5) / samples) / size
            y = (py + (sy + 0.5) / samples) / size
            if math.hypot(x - 0.5, y - 0.5) <= 0.48:
                disc += 1
                shield += inside_shield(x, y)
    n = samples * samples
    alpha = disc / n
    white = shield / max(disc, 1)
    r, g, b = (round(c * (1 - white) + 255 * white) for c in rgb)
    return bytes((r, g, b, round(alpha * 255)))

def png(rgb, size):
    rows = b"".join(b"\0" + b"".join(pixel(x, y, rgb, size) for x in range(size)) for y in range(size))
    chunk = lambda tag, data: struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")

out = pathlib.Path(__file__).resolve().parent.parent / "app" / "assets" / "icons"
for state, rgb in COLOURS.items():
    for size in SIZES:
        name = f"tray_{state}.png" if size == 64 else f"tray_{state}_{size}.png"
        (out / name).write_bytes(png(rgb, size))
