#!/usr/bin/env python3
"""Measures the export and the import of a 500 MiB export document: peak memory and time.

Seeds a data directory with work records until GET /api/export of
korvo-server itself is about 50 MiB, takes that export, seeds on to about
500 MiB and takes that export too, timing each and reading the server's peak
resident memory (VmHWM of /proc/<pid>/status) around it. Then posts each
document to POST /api/import of a fresh korvo-server on an empty data
directory and reports the peak memory and the time of the import. The
import's peak should not grow with the document (its body goes to a file
and is read through a buffer); the export's is printed beside it.

Usage: import_large_bench.py [--server PATH] [--mib N]
The server defaults to $KORVO_SERVER or build/korvo/server/korvo-server.
Needs about 4 GiB of free disk and 3 GiB of memory for the 500 MiB case.
Only the Python standard library is needed (Linux, for /proc).
"""

import argparse
import tempfile
import time
from pathlib import Path

from bench_support import DEFAULT_SERVER, Server, seed

MIB = 1024 * 1024


def seeded_export(server, db_path, target, records):
    """Seeds on until the export passes `target` bytes; gives the document,
    the records it holds, the export's time and its peak memory."""
    if records == 0:
        seed(db_path, 2000, first=1)
        records = 2000
    status, document = server.get("/api/export")
    while len(document) < target:
        per_record = len(document) / records
        more = max(int((target - len(document)) / per_record * 1.01), 100)
        seed(db_path, more, first=records + 1)
        records += more
        server.reset_peak()
        start = time.perf_counter()
        status, document = server.get("/api/export")
        elapsed = time.perf_counter() - start
        if status != 200:
            raise SystemExit(f"GET /api/export answered {status}")
    return document, records, elapsed, server.memory_kib("VmHWM") * 1024


def measure_import(binary, document):
    """Peak memory and time of one import of `document` into a fresh server."""
    with Server(binary) as server:
        idle = server.memory_kib("VmRSS") * 1024
        server.reset_peak()
        start = time.perf_counter()
        status, answer = server.lean_request("POST", "/api/import", document)
        elapsed = time.perf_counter() - start
        if status != 200:
            raise SystemExit(f"POST /api/import answered {status}: {answer[:300]!r}")
        return idle, server.memory_kib("VmHWM") * 1024, elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--mib", type=int, default=500, help="size of the large document (MiB)")
    args = parser.parse_args()

    documents = []
    with tempfile.TemporaryDirectory(prefix="korvo-bench-") as base:
        db_path = Path(base) / "IZARO Product Family" / "KORVO" / "data" / "korvo.db"
        with Server(args.server, folder=base) as server:
            records = 0
            for target in (args.mib // 10 * MIB, args.mib * MIB):
                document, records, elapsed, peak = seeded_export(server, db_path, target, records)
                print(f"export of {records} records: {len(document) / MIB:.0f} MiB in {elapsed:.1f} s, "
                      f"server peak RSS {peak / MIB:.0f} MiB ({peak / len(document):.2f}x the document)")
                documents.append((records, document))

    for records, document in documents:
        idle, peak, elapsed = measure_import(args.server, document)
        size = len(document)
        print(f"import of {size / MIB:.0f} MiB ({records} records): {elapsed:.1f} s "
              f"({size / MIB / elapsed:.0f} MiB/s), server peak RSS {peak / MIB:.0f} MiB "
              f"(idle {idle / MIB:.0f} MiB, {peak / size:.3f}x the body)")


if __name__ == "__main__":
    main()
