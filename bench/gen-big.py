#!/usr/bin/env python3
"""Writes the benchmark inputs of bench_compact_parse into a folder (never committed).

  gen-big.py OUT_DIR [--pretty-bytes N] [--compact-bytes N] [--medium-bytes N] [--seed S]

big-pretty.json   an array of records, indented by two spaces (at least N bytes, default 1.05 GB)
big-compact.json  the same kind of records without white space (at least N bytes, default 1.05 GB)
medium-pretty.json  like big-pretty.json, about 160 MB, for the comparison with jq

Records come from a pool of randomly made ones (strings with escapes and non-ASCII text, integers,
decimals with exponents, booleans, nulls, nested objects and arrays), drawn at random, so the file is
large without the generator having to pretty-print a gigabyte in Python.
"""
import argparse
import json
import os
import random

WORDS = ["alpha", "beta", "gamma", "delta", "Müller", "straße", "日本語", "naïve", "café", "emoji 😀",
         "tab\tinside", "quote \" inside", "back\\slash", "line\nbreak", "json", "lumora", "editor"]


def make_record(rng, i):
    def text(n):
        return " ".join(rng.choice(WORDS) for _ in range(n))

    return {
        "id": i,
        "uuid": "%08x-%04x-%04x-%04x-%012x" % tuple(rng.getrandbits(b) for b in (32, 16, 16, 16, 48)),
        "name": text(rng.randint(1, 4)),
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1000, 1000), rng.randint(0, 6)),
        "ratio": float("%.6e" % rng.uniform(1e-9, 1e9)),
        "count": rng.randint(-2**40, 2**40),
        "note": None if rng.random() < 0.3 else text(rng.randint(3, 12)),
        "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 5))],
        "address": {
            "street": text(2),
            "zip": "%05d" % rng.randint(0, 99999),
            "geo": [round(rng.uniform(-90, 90), 6), round(rng.uniform(-180, 180), 6)],
        },
        "history": [{"at": 1600000000 + rng.randint(0, 10**8), "event": rng.choice(WORDS),
                     "ok": rng.random() < 0.9} for _ in range(rng.randint(0, 4))],
        "matrix": [[rng.randint(0, 9) for _ in range(3)] for _ in range(rng.randint(0, 3))],
        "empty": rng.choice([{}, [], ""]),
    }


def write_file(path, pool, target, rng):
    """An array of records drawn from `pool` (texts ready to write) until `target` bytes are reached."""
    written = 0
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(pool["open"])
        written += len(pool["open"])
        first = True
        batch = []
        while written < target:
            rec = rng.choice(pool["records"])
            piece = rec if first else pool["sep"] + rec
            first = False
            batch.append(piece)
            written += len(piece.encode("utf-8"))
            if len(batch) >= 4096:
                f.write("".join(batch))
                batch.clear()
        f.write("".join(batch))
        f.write(pool["close"])
    return os.path.getsize(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out_dir")
    ap.add_argument("--pretty-bytes", type=int, default=1_050_000_000)
    ap.add_argument("--compact-bytes", type=int, default=1_050_000_000)
    ap.add_argument("--medium-bytes", type=int, default=160_000_000)
    ap.add_argument("--seed", type=int, default=2026)
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    rng = random.Random(args.seed)
    records = [make_record(rng, i) for i in range(20000)]
    pretty = {
        "open": "[\n", "sep": ",\n", "close": "\n]\n",
        "records": ["\n".join("  " + line for line in json.dumps(r, indent=2, ensure_ascii=False).split("\n"))
                    for r in records],
    }
    compact = {
        "open": "[", "sep": ",", "close": "]",
        "records": [json.dumps(r, separators=(",", ":"), ensure_ascii=False) for r in records],
    }
    for name, pool, target in (("big-pretty.json", pretty, args.pretty_bytes),
                               ("big-compact.json", compact, args.compact_bytes),
                               ("medium-pretty.json", pretty, args.medium_bytes)):
        if target <= 0:
            continue
        path = os.path.join(args.out_dir, name)
        size = write_file(path, pool, target, random.Random(args.seed + len(name)))
        print("%s: %d bytes" % (path, size))


if __name__ == "__main__":
    main()
