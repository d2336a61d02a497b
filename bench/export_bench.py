#!/usr/bin/env python3
"""The export's memory and time against SQLite's shell.

For each size (10,000, 50,000 and 200,000 records, seeded through SQL) a
fresh korvo-server and:

1. memory: the peak resident growth of one GET /api/export (after one
   export before it, so that the worker and the allocator are past their
   first use), as growth over the size before, against one piece of the writer (1 MiB) plus
   the largest row (goal: at most 1.2x); also the resident growth left after
   it;
2. time: GET /api/export read whole by the client, against `sqlite3 -json`
   writing the same thirteen tables, both read by this process through a
   buffer that is thrown away, interleaved (goal: at most 1.2x).

Then once with a row of 20 MiB (a note that long) on top of 10,000 records,
for the memory goal with a large row.

    python3 bench/export_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import socket
import sqlite3
import subprocess

from bench_support import DEFAULT_SERVER, Server, interleaved, median, seed, verdict

SIZES = (10000, 50000, 200000)
# The writer's piece (EXPORT_PIECE_BYTES of korvo/server/data_safety/export_writer.hpp).
PIECE = 1 << 20
TABLES = ("settings", "objects", "workers", "catalog_groups", "catalog", "works", "work_workers", "work_items",
          "work_expenses", "customers", "customer_objects", "work_customers", "signatures")
SHELL_EXPORT = "".join(f"SELECT * FROM {table};" for table in TABLES)
LARGE_ROW = 20 << 20


def drain(read):
    """Reads with `read` into one reused buffer until the end; gives the bytes read."""
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    total = 0
    while got := read(view):
        total += got
    return total


def export_bytes(port):
    """GET /api/export over a plain socket, the answer read and thrown away;
    gives the size of the answer, head included."""
    with socket.create_connection(("127.0.0.1", port), timeout=600) as connection:
        connection.sendall(b"GET /api/export HTTP/1.0\r\n\r\n")
        return drain(connection.recv_into)


def shell_bytes(db_path):
    """`sqlite3 -json` writing the thirteen tables; gives the size of its output."""
    process = subprocess.Popen(["sqlite3", "-json", str(db_path), SHELL_EXPORT], stdout=subprocess.PIPE)
    total = drain(process.stdout.readinto)
    if process.wait() != 0:
        raise SystemExit("sqlite3 failed")
    return total


def largest_row(db_path):
    """The bytes of the largest row's values, over every table: what a reader
    of rows must hold at once."""
    db = sqlite3.connect(db_path)
    largest = 0
    for table in TABLES:
        columns = [row[1] for row in db.execute(f"PRAGMA table_info({table})")]
        total = " + ".join(f"coalesce(length(CAST(\"{column}\" AS BLOB)), 4)" for column in columns)
        value = db.execute(f"SELECT max({total}) FROM {table}").fetchone()[0]
        largest = max(largest, value or 0)
    db.close()
    return largest


def measure_memory(server, label):
    export_bytes(server.port)  # the worker and the allocator past their first use
    row = largest_row(server.db_path)
    before = server.memory_kib("VmRSS")
    server.reset_peak()
    size = export_bytes(server.port)
    peak = (server.memory_kib("VmHWM") - before) * 1024
    left = server.memory_kib("VmRSS") * 1024 - before * 1024
    floor = PIECE + row
    print(f"{label}: document {size / 2**20:.1f} MiB, largest row {row} bytes")
    print(f"  peak growth {peak / 2**20:.2f} MiB against a piece and the largest row {floor / 2**20:.2f} MiB: "
          f"{verdict(peak / floor, 1.2)}")
    print(f"  resident growth left after it: {left / 2**20:.2f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    for size in (int(s) for s in args.sizes.split(",")):
        with Server(args.server) as server:
            seed(server.db_path, size)
            measure_memory(server, f"{size} records")
            times = interleaved({"korvo": lambda: export_bytes(server.port), "shell": lambda: shell_bytes(server.db_path)},
                                args.runs)
            korvo, shell = median(times["korvo"]), median(times["shell"])
            print(f"  export {korvo * 1000:.0f} ms, shell {shell * 1000:.0f} ms: {verdict(korvo / shell, 1.2)}")

    with Server(args.server) as server:
        seed(server.db_path, 10000)
        db = sqlite3.connect(server.db_path)
        db.execute("UPDATE works SET notes = ? WHERE id = 1", ("Piezīme ā\"\\ " * (LARGE_ROW // 16),))
        db.commit()
        db.close()
        measure_memory(server, "10000 records, one of them with a note of 20 MiB")


if __name__ == "__main__":
    main()
