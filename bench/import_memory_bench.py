#!/usr/bin/env python3
"""Measures the server's peak memory while it imports a 25 MiB export document.

Seeds a fresh data directory with work records until the export document
(GET /api/export of korvo-server itself) is just under the import limit of
26214400 bytes, then starts a fresh korvo-server for each case, posts the
document to POST /api/import once, and eight times at once, and reads the
server's peak resident memory (VmHWM of /proc/<pid>/status) before and
after. The peak is printed next to the goal: at most four times the body
size for one import.

Usage: import_memory_bench.py [--server PATH]
The server defaults to $KORVO_SERVER or build/korvo/server/korvo-server.
Only the Python standard library is needed (Linux, for /proc).
"""

import argparse
import http.client
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from bench_support import free_port, seed

REPO = Path(__file__).resolve().parent.parent
LIMIT = 26214400
MIB = 1024 * 1024



def request(port, method, target, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    connection.request(method, target, body=body)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, data


def start_server(server, data_base):
    port = free_port()
    env = dict(os.environ, IZARO_DESKTOP="1", LOCALAPPDATA=str(data_base), KORVO_PORT=str(port))
    process = subprocess.Popen([str(server)], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("KORVO: http://127.0.0.1:"):
        process.kill()
        sys.exit("korvo-server did not start: " + line + process.stderr.read())
    for _ in range(100):
        try:
            request(port, "GET", "/")  # cheap: the listing would read every record
            return process, port
        except OSError:
            time.sleep(0.05)
    process.kill()
    sys.exit("korvo-server does not answer")


def stop_server(process):
    process.terminate()
    process.wait()


def peak_rss(pid):
    """VmHWM of the process in bytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM")


def drop_last(db_path, count):
    db = sqlite3.connect(db_path)
    highest = db.execute("SELECT max(id) FROM works").fetchone()[0]
    for table in ("work_workers", "work_items", "work_expenses"):
        db.execute(f"DELETE FROM {table} WHERE work_id > ?", (highest - count,))
    db.execute("DELETE FROM works WHERE id > ?", (highest - count,))
    db.commit()
    db.close()


def export_near_limit(server, base, db_path):
    """An export document of korvo-server just under the import limit."""
    process, port = start_server(server, base)
    try:
        seed(db_path, 2000, first=1)
        status, document = request(port, "GET", "/api/export")
        per_record = len(document) / 2000
        records = int(LIMIT * 0.98 / per_record)
        seed(db_path, records - 2000, first=2001)
        while True:
            status, document = request(port, "GET", "/api/export")
            if status != 200:
                sys.exit(f"GET /api/export answered {status}")
            if len(document) <= LIMIT:
                return document, records
            drop_last(db_path, records // 50)
            records -= records // 50
    finally:
        stop_server(process)


def measure(server, base, document, imports):
    """Peak RSS of a fresh server before and after `imports` imports at once."""
    process, port = start_server(server, base)
    try:
        idle = peak_rss(process.pid)
        statuses = [None] * imports

        def post(i):
            statuses[i] = request(port, "POST", "/api/import", document)[0]

        threads = [threading.Thread(target=post, args=(i,)) for i in range(imports)]
        start = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.perf_counter() - start
        if any(status != 200 for status in statuses):
            sys.exit(f"POST /api/import answered {statuses}")
        return idle, peak_rss(process.pid), elapsed
    finally:
        stop_server(process)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_server = os.environ.get("KORVO_SERVER", str(REPO / "build" / "korvo" / "server" / "korvo-server"))
    parser.add_argument("--server", default=default_server)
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
