#!/usr/bin/env python3
"""Draws the example track examples/example.trk: a run down a hillside with a loop, a jump and
a few boosters, and scenery of hills, trees and a sun. Run it again after changing the drawing."""

import math
import struct
from pathlib import Path

solid = []    # (kind, x1, y1, x2, y2); kind 1 standard, 2 acceleration
scenery = []  # (width, x1, y1, x2, y2)


def polyline(points, out, make):
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        out.append(make(x1, y1, x2, y2))


def ground(points, kind=1):
    polyline(points, solid, lambda *p: (kind, *p))


def decor(points, width=1.0):
    polyline(points, scenery, lambda *p: (width, *p))


# The run: a steep start, rolling hills, a loop, a booster and a kicker over a gap.
start = [(-40, 10), (0, 12), (60, 40), (140, 110), (220, 170), (300, 200)]
ground(start)
hills = [(300 + i * 8, 200 + 18 * math.sin(i / 5.0) + i * 1.5) for i in range(60)]
ground(hills)
x0, y0 = hills[-1]
ground([(x0, y0), (x0 + 60, y0 + 10), (x0 + 120, y0 + 12)])
# The loop: a circle entered at its bottom, drawn clockwise as seen on screen.
cx, cy, r = x0 + 180, y0 - 48, 60
loop = [(cx + r * math.sin(a), cy + r * math.cos(a))
        for a in (math.pi * 2 * k / 48 - 0.6 for k in range(49))]
ground([(x0 + 120, y0 + 12), loop[0]])
ground(loop)
bx, by = loop[-1]
ground([(bx, by), (bx + 140, by + 6)], kind=2)
ground([(bx + 140, by + 6), (bx + 220, by - 10), (bx + 250, by - 30)])
landing = [(bx + 420, by + 40), (bx + 520, by + 70), (bx + 700, by + 80), (bx + 760, by + 60)]
ground(landing)
ground([(bx + 560, by + 75), (bx + 640, by + 79)], kind=2)

# Scenery: far hills, trees along the run, a sun and the finish flag.
far = [(-100 + i * 30, 150 - 40 * math.sin(i / 3.0) - 30 * math.cos(i / 7.0)) for i in range(50)]
decor(far, 2.0)
for tx, ty in [(80, 55), (180, 150), (420, 230), (560, 268), (bx + 330, by + 60), (bx + 620, by + 60)]:
    decor([(tx, ty), (tx, ty - 14)], 1.5)
    decor([(tx - 9, ty - 12), (tx, ty - 34), (tx + 9, ty - 12), (tx - 9, ty - 12)])
sx, sy, sr = 260, -120, 28
decor([(sx + sr * math.cos(a), sy + sr * math.sin(a))
       for a in (math.pi * 2 * k / 32 for k in range(33))], 2.5)
for k in range(12):
    a = math.pi * 2 * k / 12
    decor([(sx + 36 * math.cos(a), sy + 36 * math.sin(a)), (sx + 48 * math.cos(a), sy + 48 * math.sin(a))])
fx, fy = bx + 740, by + 62
decor([(fx, fy), (fx, fy - 60)], 2.0)
decor([(fx, fy - 60), (fx + 30, fy - 50), (fx, fy - 40)])

features = b"REDMULTIPLIER;SCENERYWIDTH"
out = bytearray(b"TRK\xf2")
out += struct.pack("<BH", 1, len(features)) + features
out += struct.pack("<ddI", 0.0, 0.0, len(solid) + len(scenery))
line_id = 1
for kind, x1, y1, x2, y2 in solid:
    out += struct.pack("<B", kind)
    if kind == 2:
        out += struct.pack("<B", 2)  # multiplier
    out += struct.pack("<i", line_id) + struct.pack("<dddd", x1, y1, x2, y2)
    line_id += 1
for width, x1, y1, x2, y2 in scenery:
    out += struct.pack("<BB", 0, round(width * 10)) + struct.pack("<dddd", x1, y1, x2, y2)
entries = [b"GRAVITYWELLSIZE=10", b"STARTZOOM=2"]
out += b"META" + struct.pack("<H", len(entries))
for entry in entries:
    out += struct.pack("<H", len(entry)) + entry

target = Path(__file__).with_name("example.trk")
target.write_bytes(bytes(out))
print(f"{target}: {len(solid)} solid and {len(scenery)} scenery lines, {len(out)} bytes")

# The same drawing in the browser edition's JSON form, with a layer and a rider of its own.
import json

lines = []
for i, (kind, x1, y1, x2, y2) in enumerate(solid, start=1):
    line = {"id": i, "type": 0 if kind == 1 else 1, "x1": x1, "y1": y1, "x2": x2, "y2": y2,
            "flipped": False, "leftExtended": False, "rightExtended": False}
    if kind == 2:
        line["multiplier"] = 2
    lines.append(line)
for i, (width, x1, y1, x2, y2) in enumerate(scenery, start=len(solid) + 1):
    lines.append({"id": i, "type": 2, "x1": x1, "y1": y1, "x2": x2, "y2": y2, "width": width})
document = {
    "label": "Example hillside",
    "creator": "Zandolo Studio",
    "description": "A run down a hillside with a loop, a jump and a few boosters.",
    "duration": 1200,
    "version": "6.2",
    "startPosition": {"x": 0, "y": 0},
    "riders": [{"startPosition": {"x": 0, "y": 0}, "startVelocity": {"x": 0.4, "y": 0},
                "remountable": True}],
    "layers": [{"id": 0, "name": "#3060c0Base", "visible": True, "editable": True}],
    "lines": lines,
}
json_target = Path(__file__).with_name("example.json")
json_target.write_text(json.dumps(document, indent=1) + "\n")
print(f"{json_target}: {len(lines)} lines")
