#!/usr/bin/env python3
"""Writes the seed corpus of json_reader_fuzz: small tracks in every form the reader knows, and
one file for each way a track can fail. Run from anywhere; it rewrites corpus/ beside itself."""
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus"

LINE = {"id": 3, "type": 1, "x1": 1.5, "y1": -2, "x2": 10, "y2": 0.1, "flipped": True,
        "leftExtended": 1, "rightExtended": False, "extended": 2, "multiplier": 2, "width": 1}
LAYERS = [{"id": 1, "type": 0, "name": "#ff0080Ground", "visible": True, "editable": False, "folderId": 4},
          {"id": 4, "name": "Folder", "visible": True, "size": 2},
          {"id": 2, "name": "#+f+0+8Sky", "visible": False, "folderId": -1}]
RIDERS = [{"startPosition": {"x": 1, "y": 2}, "startVelocity": {"x": 0.4, "y": 0}, "startAngle": 0,
           "remountable": 1},
          {"startPosition": [0, 0], "startVelocity": [0, 0], "remountable": True}]
TRIGGERS = [{"triggerType": 1, "start": 0, "end": 40, "zoomTarget": 1, "backgroundred": 255,
             "backgroundgreen": 0, "backgroundblue": 7},
            {"triggerType": 2, "start": 0, "end": 40, "zoomTarget": 2.5, "lineRed": 1, "lineGreen": 2,
             "lineBlue": 3},
            [0, 1, 2, 3, None, None, None, None, None, None]]

FULL = {"label": "Hill", "creator": "me", "description": "d", "duration": 1200, "version": "6.2",
        "lines": [LINE, dict(LINE, id=1, type=0), dict(LINE, id=7, type=2),
                  [5, 0, 0, 0, 1, 1, None, None, None, None, None, None]],
        "layers": LAYERS, "riders": RIDERS, "script": "", "startPosition": {"x": 10, "y": -3},
        "linesArray": [[0, 5, 0, 0, 10, 0, 3, False], [1, 2, 0, 0, 10, 0, 1, True],
                       [1, 6, 0, 0, 1, 1, 0, True, "a", None, 4], [2, -1, 0, 0, 10, 0]],
        "startZoom": 2, "zeroStart": False, "triggers": [{"ID": 1, "zoom": True, "target": 2, "frames": 40}],
        "gameTriggers": TRIGGERS, "xGravity": 0, "yGravity": 1, "gravityWellSize": 4.5,
        "bgR": 255, "bgG": 255, "bgB": 255, "lineR": 0, "lineG": 0, "lineB": 0}

KEYS = ["label", "creator", "description", "duration", "version", "lines", "layers", "riders", "script",
        "startPosition", "linesArray", "startZoom", "zeroStart", "triggers", "gameTriggers", "xGravity",
        "yGravity", "gravityWellSize", "bgR", "bgG", "bgB", "lineR", "lineG", "lineB"]

SEEDS = {
    "full_object": json.dumps(FULL, indent=1),
    "full_positional": json.dumps([FULL.get(key) for key in KEYS]),
    "smallest": '{"version":"6.2"}',
    "riders_empty": '{"version":"6.0","riders":[],"zeroStart":true}',
    "unknown_keys": '{"version":"6.1","foo":[1,{"bar":null}],"x":[[[[{}]]]],"label":null}',
    "escapes": '{"version":"6.2","label":"a\\"b\\\\c\\u00e9\\ud83d\\ude00\\n"}',
    "bad_version": '{"version":"7.0"}',
    "bad_line_type": '{"version":"6.2","lines":[{"id":1,"type":5,"x1":0,"y1":0,"x2":1,"y2":1}]}',
    "bad_compact": '{"version":"6.2","linesArray":[[3],[1,5,0,0,10,0,3,true,0]]}',
    "bad_colour": '{"version":"6.2","bgR":256}',
    "bad_trigger": '{"version":"6.2","gameTriggers":[{"triggerType":1,"start":0,"end":40,"zoomTarget":1,'
                   '"backgroundred":255,"backgroundblue":-2}]}',
    "missing_field": '{"triggers":[{"id":1,"zoom":true,"target":2,"frames":40}],"version":"6.2"}',
    "duplicate": '{"version":"6.2","version":"6.1"}',
    "numbers": '{"version":"6.2","gravityWellSize":1.7976931348623157e308,"startZoom":1e39,'
               '"duration":4294967295,"x":[1e-400,-0,0.1,10e308]}',
    "malformed": '{"version":"6.2","x":[01]}',
    "bad_utf8": '{"version":"6.2","label":"\xc3"}',
}

OUT.mkdir(exist_ok=True)
for old in OUT.iterdir():
    old.unlink()
for name, text in SEEDS.items():
    # bad_utf8 holds a lone lead byte, which only latin-1 writes as it stands.
    (OUT / f"{name}.json").write_bytes(text.encode("latin-1" if name == "bad_utf8" else "utf-8"))
