#!/usr/bin/env python3
"""Measures the server's peak memory while it imports a 25 MiB export document.

Seeds a fresh data directory with work records until the export document
(GET /api/export of korvo-server itself) is just under 26214400 bytes (the
import limit of earlier versions), then starts a fresh korvo-server for each case, posts the
document to POST /api/import once, and eight times at once, and reads the
server's peak resident memory (VmHWM of /proc/<pid>/status) before and
after. The peak is printed next to the goal: at most four times the body
size for one import.

Usage: import_memory_bench.py [--server PATH]
The server defaults to $KORVO_SERVER or build/korvo/server/korvo-server.
Only the Python standard library is needed (Linux, for /proc).
"""

import argparse
import sqlite3
import sys
import tempfile
import threading
import time
from pathlib import Path

from bench_support import DEFAULT_SERVER, Server, seed

LIMIT = 26214400
MIB = 1024 * 1024


def drop_last(db_path, count):
    db = sqlite3.connect(db_path)
    highest = db.execute("SELECT max(id) FROM works").fetchone()[0]
    for table in ("work_workers", "work_items", "work_expenses"):
        db.execute(f"DELETE FROM {table} WHERE work_id > ?", (highest - count,))
    db.execute("DELETE FROM works WHERE id > ?", (highest - count,))
    db.commit()
    db.close()


def export_near_limit(binary, base, db_path):
    """An export document of korvo-server just under the import limit."""
    with Server(binary, folder=base) as server:
        seed(db_path, 2000, first=1)
        status, document = server.get("/api/export")
        per_record = len(document) / 2000
        records = int(LIMIT * 0.98 / per_record)
        seed(db_path, records - 2000, first=2001)
        while True:
            status, document = server.get("/api/export")
            if status != 200:
                sys.exit(f"GET /api/export answered {status}")
            if len(document) <= LIMIT:
                return document, records
            drop_last(db_path, records // 50)
            records -= records // 50


def measure(binary, base, document, imports):
    """Peak RSS of a fresh server before and after `imports` imports at once."""
    with Server(binary, folder=base) as server:
        idle = server.memory_kib("VmHWM") * 1024
        statuses = [None] * imports

        def post(i):
            statuses[i] = server.request("POST", "/api/import", document)[0]

        threads = [threading.Thread(target=post, args=(i,)) for i in range(imports)]
        start = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.perf_counter() - start
        if any(status != 200 for status in statuses):
            sys.exit(f"POST /api/import answered {statuses}")
        return idle, server.memory_kib("VmHWM") * 1024, elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="korvo-bench-") as base:
        db_path = Path(base) / "IZARO Product Family" / "KORVO" / "data" / "korvo.db"
        document, records = export_near_limit(args.server, base, db_path)
        body = len(document)
        print(f"export document: {body} bytes ({body / MIB:.1f} MiB), {records} records")
        floor = 4 * body
        for imports in (1, 8):
            idle, peak, elapsed = measure(args.server, base, document, imports)
            print(f"{imports} import(s) at once: peak RSS {peak / MIB:.0f} MiB (idle {idle / MIB:.0f} MiB, "
                  f"{peak / body:.1f}x the body), {elapsed:.1f} s")
            if imports == 1:
                verdict = "within" if peak <= floor else "ABOVE"
                print(f"  goal for one import: at most 4x the body = {floor / MIB:.0f} MiB: {verdict}")


if __name__ == "__main__":
    main()
