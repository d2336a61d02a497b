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
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
LIMIT = 26214400
MIB = 1024 * 1024

WORKERS = ["Anna Kalniņa", "Jānis Bērziņš", "Zane Ozola", "Ēriks Liepa", "Pēteris Krūmiņš", "Līga Vītola"]
STREETS = ["Brīvības iela", "Ādažu iela", "Krišjāņa Barona iela", "Čiekurkalna līnija", "Ganību dambis"]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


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


def seed(db_path, first, count):
    db = sqlite3.connect(db_path)
    code = db.execute("SELECT value FROM settings WHERE key = 'installation_code'").fetchone()[0]
    if db.execute("SELECT count(*) FROM catalog").fetchone()[0] == 0:
        db.execute("INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Darbi', 'DA', 'x', 'x')")
        group_id = db.execute("SELECT id FROM catalog_groups WHERE prefix = 'DA'").fetchone()[0]
        db.executemany(
            "INSERT INTO catalog(code, group_id, group_name, name, unit, price, use_count, created_at, updated_at) "
            "VALUES(?, ?, 'Darbi', ?, 'gab', ?, 0, 'x', 'x')",
            [(f"DA.{n}", group_id, f"Pakalpojums {n}", 5.0 + n) for n in range(1, 21)],
        )
    stamp = "2025-03-07T14:05:09"
    works, workers, items, expenses = [], [], [], []
    for n in range(first, first + count):
        date = f"2025-{1 + n % 12:02d}-{1 + n % 28:02d}"
        works.append((n, f"KV-{code}-2025-{n:05d}", date, f"Rīga, {STREETS[n % 5]} {n}", f"Piezīme {n}", stamp, stamp))
        for k in range(3):
            workers.append((n, WORKERS[(n + k) % len(WORKERS)]))
        for k in range(5):
            items.append((n, 1 + (n + k) % 20, f"DA.{1 + (n + k) % 20}", f"Pakalpojums {k}", "m", 1.5 + k, 12.34, k % 2))
        expenses.append((n, "Materiāli", 10.005))
        expenses.append((n, "Degviela", 7.5))
    db.executemany(
        "INSERT INTO works(id, document_id, work_date, address, notes, work_coefficient, transport_coefficient, "
        "transport_price, created_at, updated_at, vat_rate, mechanism_rate, service_base, expense_total, total) "
        "VALUES(?, ?, ?, ?, ?, 1.0, 1.0, 15.0, ?, ?, 21.0, 6.0, 100.0, 17.51, 150.0)",
        works,
    )
    db.executemany("INSERT INTO work_workers(work_id, worker_name) VALUES(?, ?)", workers)
    db.executemany(
        "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
        items,
    )
    db.executemany("INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, ?)", expenses)
    db.commit()
    db.close()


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
        seed(db_path, 1, 2000)
        status, document = request(port, "GET", "/api/export")
        per_record = len(document) / 2000
        records = int(LIMIT * 0.98 / per_record)
        seed(db_path, 2001, records - 2000)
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
