#!/usr/bin/env python3
"""Saves per second as the records accumulate.

For each size (0, 10,000 and 50,000 records of one year) a fresh korvo-server
is seeded and POST /api/works saves records of that year one after another,
each over a connection of its own with the leanest client (a plain socket),
so that the client's own work is not timed as the server's. Next to it, save
by save in turn, a bare SQLite program commits the same rows (the record,
its worker, items and expense, the use counts of the catalog entries, and
the record's entry in the search index) with the same settings (rollback
journal, full synchronisation, foreign keys) on an empty database. Prints
saves per second of both and their ratio (the median of the per-save
ratios, with its spread over five blocks of saves) against the goal of 0.9x
at every size.

For what the search index costs, it also times the bare program without
the index's rows.

For reference it also times the bare program on a copy of the seeded
database, and the bare program behind the smallest HTTP server (one Python
process answering each request with the same statements), which shows what
the step from a program to a server costs on its own: the client and the
server are two processes, and each save wakes a process that waited for it.

    python3 bench/save_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import json
import multiprocessing
import shutil
import socket
import sqlite3
import tempfile
import time
import unicodedata
from pathlib import Path

from bench_support import DEFAULT_SERVER, Server, lean_request, median, seed, verdict

GOAL = 0.9  # at every size, against the bare program on an empty database
SIZES = (0, 10000, 50000)


def record(n):
    return {
        "address": f"Jelgava, Lielā iela {n}",
        "date": "2025-06-15",
        "workers": ["Anna Kalniņa"],
        "items": [{"catalog_id": 1 + k, "code": f"DA.{1 + k}", "name": f"Pakalpojums {k}", "unit": "m",
                   "quantity": 1.5 + k, "unit_price": 12.34, "mechanism": k % 2 == 1} for k in range(5)],
        "expenses": [{"description": "Materiāli", "amount": 10.005}],
        "notes": "Piezīme",
    }


def folded(text):
    """Lower case without diacritics, as the search index keeps texts."""
    return "".join(ch for ch in unicodedata.normalize("NFD", text.casefold()) if not unicodedata.combining(ch))


def search_text(body, document_id):
    date = body["date"]
    parts = [document_id, date, f"{date[8:10]}.{date[5:7]}.{date[0:4]}", body["address"], body["notes"]]
    parts += body["workers"]
    for item in body["items"]:
        parts += [item["name"], item["code"]]
    parts += [expense["description"] for expense in body["expenses"]]
    return " ".join(folded(part) for part in parts)


class BareProgram:
    """The same rows committed by plain SQLite, one transaction per record:
    on an empty database with the service's schema and catalog, or (with
    `whole_copy`) on a copy of the whole seeded database. With `index`, each
    record also gets its search text and its trigram index entry, and the
    note the schema's triggers made of it is taken away again."""

    def __init__(self, schema_source, whole_copy=False, index=True):
        self.folder = tempfile.TemporaryDirectory(prefix="korvo-bare-")
        path = Path(self.folder.name) / "bare.db"
        self.number = 0
        self.index = index
        if whole_copy:
            shutil.copyfile(schema_source, path)
            self.db = sqlite3.connect(path, isolation_level=None)
            self.db.execute("PRAGMA foreign_keys=ON")
            return
        source = sqlite3.connect(schema_source)
        # A virtual table makes its own shadow tables: they are not created again.
        shadows = {row[0] for row in source.execute("SELECT name FROM pragma_table_list WHERE type = 'shadow'")}
        schema = [sql for name, sql in source.execute(
            "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'")
            if name not in shadows]
        catalog = source.execute("SELECT * FROM catalog").fetchall()
        groups = source.execute("SELECT * FROM catalog_groups").fetchall()
        source.close()
        self.db = sqlite3.connect(path, isolation_level=None)
        self.db.execute("PRAGMA foreign_keys=ON")
        for statement in schema:
            self.db.execute(statement)
        for row in groups:
            self.db.execute(f"INSERT INTO catalog_groups VALUES({','.join('?' * len(row))})", row)
        for row in catalog:
            self.db.execute(f"INSERT INTO catalog VALUES({','.join('?' * len(row))})", row)

    def save(self, body):
        self.number += 1
        db = self.db
        document_id = f"KV-BARE-2025-{self.number:05d}"
        db.execute("BEGIN IMMEDIATE")
        cursor = db.execute(
            "INSERT INTO works(document_id, work_date, address, notes, work_coefficient, transport_coefficient, "
            "transport_price, vat_rate, mechanism_rate, service_base, expense_total, mechanism_amount, "
            "work_coefficient_amount, transport_amount, subtotal, vat_amount, total, created_at, updated_at) "
            "VALUES(?, ?, ?, ?, 1.0, 1.0, 0.0, 21.0, 6.0, 100.0, 10.01, 1.2, 0.0, 0.0, 111.21, 23.36, 134.57, ?, ?)",
            (document_id, body["date"], body["address"], body["notes"], "2025-06-15T10:00:00",
             "2025-06-15T10:00:00"))
        work_id = cursor.lastrowid
        for name in body["workers"]:
            db.execute("INSERT INTO work_workers(work_id, worker_name) VALUES(?, ?)", (work_id, name))
        for item in body["items"]:
            db.execute(
                "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                (work_id, item["catalog_id"], item["code"], item["name"], item["unit"], item["quantity"],
                 item["unit_price"], int(item["mechanism"])))
            db.execute("UPDATE catalog SET use_count = use_count + 1 WHERE id = ?", (item["catalog_id"],))
        for expense in body["expenses"]:
            db.execute("INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, ?)",
                       (work_id, expense["description"], expense["amount"]))
        if self.index:
            text = search_text(body, document_id)
            db.execute("INSERT INTO work_search_text(work_id, text) VALUES(?, ?)", (work_id, text))
            db.execute("INSERT INTO work_search(rowid, text) VALUES(?, ?)", (work_id, text))
            db.execute("DELETE FROM work_search_stale")
        db.execute("COMMIT")

    def close(self):
        self.db.close()
        self.folder.cleanup()


def serve_bare(schema_source, ports):
    """The bare program behind a minimal HTTP/1.0 server on one thread: each
    POST body is parsed and saved, the answer is a fixed 201."""
    program = BareProgram(schema_source)
    listener = socket.create_server(("127.0.0.1", 0))
    ports.put(listener.getsockname()[1])
    answer = b"HTTP/1.0 201 Created\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"ok\": true}"
    while True:
        connection, _ = listener.accept()
        with connection:
            received = b""
            while b"\r\n\r\n" not in received:
                received += connection.recv(65536)
            head, body = received.split(b"\r\n\r\n", 1)
            length = next(int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            while len(body) < length:
                body += connection.recv(65536)
            program.save(json.loads(body))
            connection.sendall(answer)


class BareServer:
    """`serve_bare` in a process of its own, on an empty database like the
    bare program's."""

    def __init__(self, schema_source):
        ports = multiprocessing.Queue()
        self.process = multiprocessing.Process(target=serve_bare, args=(str(schema_source), ports), daemon=True)
        self.process.start()
        self.port = ports.get(timeout=60)

    def close(self):
        self.process.kill()
        self.process.join()


def paired_saves(actions, steps, bodies):
    """Each step saves one record with every action, in an order that turns
    from step to step, so that neighbouring saves of all sides meet the disk
    in the same state; gives each side's time per step."""
    names = list(actions)
    times = {name: [] for name in names}
    for step in range(steps):
        body = bodies[step % len(bodies)]
        turn = step % len(names)
        for name in names[turn:] + names[:turn]:
            start = time.perf_counter()
            actions[name](body)
            times[name].append(time.perf_counter() - start)
    return times


def ratio_of(numerator, denominator):
    """The saves-per-second ratio of two sides over the same steps: the
    median of the per-step ratios, which one slow fsync on either side does
    not move; and its spread, the lowest and highest of the same median over
    five consecutive blocks of steps."""
    per_step = [d / n for n, d in zip(numerator, denominator)]
    block = max(1, len(per_step) // 5)
    blocks = [median(per_step[at:at + block]) for at in range(0, len(per_step) - block + 1, block)]
    return median(per_step), min(blocks), max(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--steps", type=int, default=400, help="saves of each side")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    args = parser.parse_args()

    print(f"{args.steps} steps, each one save of every side in turn; goal {GOAL}x the bare program")
    for size in (int(s) for s in args.sizes.split(",")):
        with Server(args.server) as server:
            seed(server.db_path, size)
            bare = BareProgram(server.db_path)
            unindexed = BareProgram(server.db_path, index=False)
            # For reference: what the same rows cost SQLite itself at that size.
            bare_at_size = BareProgram(server.db_path, whole_copy=True)
            bare_server = BareServer(server.db_path)
            bodies = [json.dumps(record(n), ensure_ascii=False).encode() for n in range(40)]

            def korvo_save(body):
                status, answer = server.lean_request("POST", "/api/works", body)
                if status != 201:
                    raise SystemExit(f"POST /api/works answered {status}: {answer[:200]!r}")

            def bare_server_save(body):
                status, answer = lean_request(bare_server.port, "POST", "/api/works", body)
                if status != 201:
                    raise SystemExit(f"the bare server answered {status}: {answer[:200]!r}")

            times = paired_saves({"korvo": korvo_save, "bare": lambda body: bare.save(json.loads(body)),
                                  "unindexed": lambda body: unindexed.save(json.loads(body)),
                                  "bare at size": lambda body: bare_at_size.save(json.loads(body)),
                                  "bare server": bare_server_save}, args.steps, bodies)
            bare.close()
            unindexed.close()
            bare_at_size.close()
            bare_server.close()
            rate = {name: 1 / median(values) for name, values in times.items()}
            ratio, low, high = ratio_of(times["korvo"], times["bare"])
            sized, _, _ = ratio_of(times["korvo"], times["bare at size"])
            served, _, _ = ratio_of(times["bare server"], times["bare"])
            behind, _, _ = ratio_of(times["korvo"], times["bare server"])
            index_cost, _, _ = ratio_of(times["bare"], times["unindexed"])
            plain, _, _ = ratio_of(times["korvo"], times["unindexed"])
            print(f"{size:>6} records: korvo {rate['korvo']:7.1f} saves/s, bare SQLite {rate['bare']:7.1f} "
                  f"(at this size {rate['bare at size']:6.1f}, korvo {sized:.2f}x of it; behind a minimal HTTP "
                  f"server {rate['bare server']:6.1f}, {served:.2f}x of the bare program, korvo {behind:.2f}x "
                  f"of it; without the search index {rate['unindexed']:6.1f}, the index makes it {index_cost:.2f}x, "
                  f"korvo {plain:.2f}x of it); ratio {verdict(ratio, GOAL, at_most=False)}, blocks {low:.2f}-{high:.2f}")


if __name__ == "__main__":
    main()
