#!/usr/bin/env python3
"""Times the work-record listing over a large database.

Seeds a fresh data directory with 10,000 work records (3 workers, 5 items and
2 expenses each), starts korvo-server over it on a free port, and times
GET /api/works and GET /api/bootstrap next to SQLite's own shell reading the
same rows as JSON (`sqlite3 -json`). The listing is checked against the rows
read directly, so a fast but wrong answer does not pass unnoticed.

Usage: works_listing_bench.py [--server PATH] [--records N] [--runs N]
The server defaults to $KORVO_SERVER or build/korvo/server/korvo-server.
Only the Python standard library and the sqlite3 program are needed.
"""

import argparse
import http.client
import json
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

WORKERS = ["Anna Kalniņa", "Jānis Bērziņš", "Zane Ozola", "Ēriks Liepa", "Pēteris Krūmiņš", "Līga Vītola"]
STREETS = ["Brīvības iela", "Ādažu iela", "Krišjāņa Barona iela", "Čiekurkalna līnija", "Ganību dambis"]

SHELL_QUERIES = (
    "SELECT * FROM works ORDER BY id DESC;"
    "SELECT work_id, worker_name FROM work_workers ORDER BY work_id, worker_name;"
    "SELECT * FROM work_items ORDER BY id;"
    "SELECT * FROM work_expenses ORDER BY id;"
)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_server(server, data_base, port):
    env = dict(os.environ, IZARO_DESKTOP="1", LOCALAPPDATA=str(data_base), KORVO_PORT=str(port))
    process = subprocess.Popen([str(server)], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("KORVO: http://127.0.0.1:"):
        process.kill()
        sys.exit("korvo-server did not start: " + line + process.stderr.read())
    for _ in range(100):
        try:
            get(port, "/api/works?q=-")
            return process
        except OSError:
            time.sleep(0.05)
    process.kill()
    sys.exit("korvo-server does not answer")


def get(port, target):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    connection.request("GET", target)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def seed(db_path, records):
    db = sqlite3.connect(db_path)
    code = db.execute("SELECT value FROM settings WHERE key = 'installation_code'").fetchone()[0]
    db.execute("INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Darbi', 'DA', 'x', 'x')")
    group_id = db.execute("SELECT id FROM catalog_groups WHERE prefix = 'DA'").fetchone()[0]
    db.executemany(
        "INSERT INTO catalog(code, group_id, group_name, name, unit, price, use_count, created_at, updated_at) "
        "VALUES(?, ?, 'Darbi', ?, 'gab', ?, 0, 'x', 'x')",
        [(f"DA.{n}", group_id, f"Pakalpojums {n}", 5.0 + n) for n in range(1, 21)],
    )
    stamp = "2025-03-07T14:05:09"
    works, workers, items, expenses = [], [], [], []
    for n in range(1, records + 1):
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


def expected_listing(db_path):
    """The listing built from direct reads: newest first, children grouped."""
    db = sqlite3.connect(db_path)
    db.row_factory = sqlite3.Row
    listed = []
    for work in db.execute("SELECT * FROM works ORDER BY id DESC"):
        record = dict(work)
        record["workers"] = [r[0] for r in db.execute(
            "SELECT worker_name FROM work_workers WHERE work_id = ? ORDER BY worker_name", (work["id"],))]
        record["items"] = [dict(r) for r in db.execute(
            "SELECT * FROM work_items WHERE work_id = ? ORDER BY id", (work["id"],))]
        record["expenses"] = [dict(r) for r in db.execute(
            "SELECT * FROM work_expenses WHERE work_id = ? ORDER BY id", (work["id"],))]
        listed.append(record)
    db.close()
    return listed


def timed(action, runs):
    times = []
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - start)
    return times, result


def summary(times):
    return f"median {statistics.median(times):.3f} s, best {min(times):.3f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_server = os.environ.get("KORVO_SERVER", str(REPO / "build" / "korvo" / "server" / "korvo-server"))
    parser.add_argument("--server", default=default_server)
    parser.add_argument("--records", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="korvo-bench-") as base:
        port = free_port()
        server = start_server(args.server, base, port)  # prepares the database
        try:
            db_path = Path(base) / "IZARO Product Family" / "KORVO" / "data" / "korvo.db"
            seed(db_path, args.records)
            print(f"{args.records} records, 3 workers, 5 items and 2 expenses each; {args.runs} runs each")

            shell_times, shell_out = timed(lambda: subprocess.run(
                ["sqlite3", "-json", str(db_path), SHELL_QUERIES], check=True, capture_output=True).stdout,
                args.runs)
            print(f"sqlite3 -json (same rows):  {summary(shell_times)}  ({len(shell_out)} bytes)")

            works_times, (status, body) = timed(lambda: get(port, "/api/works"), args.runs)
            print(f"GET /api/works:             {summary(works_times)}  ({len(body)} bytes, status {status})")
            if status != 200 or json.loads(body) != expected_listing(db_path):
                sys.exit("GET /api/works does not give the expected listing")

            boot_times, (status, boot) = timed(lambda: get(port, "/api/bootstrap"), args.runs)
            print(f"GET /api/bootstrap:         {summary(boot_times)}  ({len(boot)} bytes, status {status})")
            if status == 200 and json.loads(boot).get("works") != json.loads(body):
                print("warning: the works of GET /api/bootstrap differ from GET /api/works")

            shell_median = statistics.median(shell_times)
            for name, times in (("GET /api/works", works_times), ("GET /api/bootstrap", boot_times)):
                ratio = statistics.median(times) / shell_median
                print(f"{name} / sqlite3 -json: {ratio:.2f}x (goal: at most 1.5x)")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
