#!/usr/bin/env python3
"""The QR route against its floor.

A fresh korvo-server over 200,000 records seeded through SQL; 200 of them,
spread over the table, are asked for their symbol (GET /api/works/<id>/qr,
one HTTP/1.0 request at a time over a plain socket):

1. shown again: every record's symbol once more, and again, the drawn
   symbols kept: the time of one answer against the floor (goal: at most
   1.2x);
2. first sight: the same for the first request of each record (its symbol
   drawn), for comparison;

The floor (bench/qr_floor.cpp, built beside the server) does the same reads
of the four tables, the KV1 payload (zlib and Base64URL) and the QR encoding
at level M in one plain program: no HTTP, no SVG, no cache. The symbols'
sizes of both are compared first, so that both encode the same payloads.

    python3 bench/qr_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import re
import subprocess
import time
from pathlib import Path

from bench_support import DEFAULT_SERVER, Server, lean_request, median, seed, verdict

RECORDS = 200000
SHOWN = 200
GOAL = 1.2


def floor_binary(server):
    return Path(server).resolve().parent.parent.parent / "bench" / "qr_floor"


def symbol_size(svg):
    """The modules across the symbol, from the SVG's view box (the quiet zone of 4 on each side off)."""
    match = re.match(rb'<svg [^>]*viewBox="0 0 (\d+) ', svg)
    return int(match.group(1)) - 8


def answer_times(port, ids):
    """The time of each GET of a symbol, in order; fails on any answer but 200."""
    times = []
    for work_id in ids:
        start = time.perf_counter()
        status, body = lean_request(port, "GET", f"/api/works/{work_id}/qr")
        times.append(time.perf_counter() - start)
        if status != 200:
            raise SystemExit(f"GET /api/works/{work_id}/qr answered {status}: {body[:200]!r}")
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--floor", help="the floor program (default: bench/qr_floor of the server's build)")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    floor = args.floor or str(floor_binary(args.server))

    with Server(args.server) as server:
        seed(server.db_path, RECORDS)
        ids = [1 + n * (RECORDS // SHOWN) for n in range(SHOWN)]

        first = answer_times(server.port, ids)
        sizes = [symbol_size(lean_request(server.port, "GET", f"/api/works/{i}/qr")[1]) for i in ids]
        again = []
        for _ in range(args.rounds):
            again += answer_times(server.port, ids)

        output = subprocess.run([floor, str(server.db_path)] + [str(i) for i in ids], check=True,
                                capture_output=True, text=True).stdout.split()
        floor_sizes = [int(size) for size in output[:-1]]
        floor_us = float(output[-1])
        if floor_sizes != sizes:
            raise SystemExit("the floor's symbols differ from the route's in size: not the same payloads")

        shown_again = median(again) * 1e6
        first_sight = median(first) * 1e6
        print(f"{RECORDS} records, {SHOWN} of them shown, symbols of {min(sizes)} to {max(sizes)} modules")
        print(f"  floor (reads, payload, QR encoding at level M): {floor_us:.0f} us a record")
        print(f"  shown again (symbol kept): {shown_again:.0f} us an answer: {verdict(shown_again / floor_us, GOAL)}")
        print(f"  first sight (symbol drawn): {first_sight:.0f} us an answer: {first_sight / floor_us:.2f}x the floor")


if __name__ == "__main__":
    main()
