#!/usr/bin/env python3
"""Search, list pages, the start screen and the start at 200,000 records.

The records go straight into the SQLite file through SQL (sqlite3's shell),
with the server stopped; its next start builds their search index. Then,
each figure the median of several runs, its peer measured in the same run:

1. search: GET /api/works/page?q=... for the browser benchmark's terms,
   a new question (after a change of data) and its next page; goal: at
   most 20 ms; peer: a plain LIKE scan of the same tables (Python's
   sqlite3), and the same request on an empty register;
2. memory: 32 different searches at once, the server's peak resident growth
   (goal: at most 64 MiB);
3. list pages: the next page of the whole list (goal: at most 5 ms), sorted
   by the total (goal: at most 10 ms), and the first page of a new question;
4. the start screen: GET /api/dashboard (goal: at most 10 ms), shared while
   the data holds, and after a change;
5. the start: korvo-server started to the first page answered (the page's
   own requests: the bootstrap without works, then the first page) against
   SQLite's shell reading the same page (its count, sum and rows), at
   20,000 and 200,000 records (goal: at most 2x, the same at both sizes).

    python3 bench/search_pages_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import json
import sqlite3
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from bench_support import DEFAULT_SERVER, Server, lean_request, median

TERMS = ["briv", "14.03.2024", "EL.17"]
RUNS = 9


def seed_sql(records):
    """The browser benchmark's records (seed_records.sql)."""
    return (Path(__file__).parent / "seed_records.sql").read_text().replace("__RECORDS__", str(records))


# SQLite's shell reading the first page as the list shows it: the count and
# sum of all records, the page's rows and their children.
SHELL_PAGE = """
SELECT COUNT(*), TOTAL(round(total * 100)) FROM works;
CREATE TEMP TABLE page AS SELECT id FROM works ORDER BY work_date DESC, id DESC LIMIT 50;
SELECT * FROM works WHERE id IN (SELECT id FROM page) ORDER BY work_date DESC, id DESC;
SELECT * FROM work_workers WHERE work_id IN (SELECT id FROM page);
SELECT * FROM work_items WHERE work_id IN (SELECT id FROM page);
SELECT * FROM work_expenses WHERE work_id IN (SELECT id FROM page);
"""

# A plain LIKE scan of the same tables for one term.
LIKE_SCAN = """
SELECT COUNT(*), TOTAL(total) FROM works AS w
WHERE w.document_id || ' ' || w.work_date || ' ' || w.address || ' ' || w.notes LIKE ?1
   OR EXISTS (SELECT 1 FROM work_workers WHERE work_id = w.id AND worker_name LIKE ?1)
   OR EXISTS (SELECT 1 FROM work_items WHERE work_id = w.id AND (name LIKE ?1 OR code LIKE ?1))
   OR EXISTS (SELECT 1 FROM work_expenses WHERE work_id = w.id AND description LIKE ?1)
"""


def seeded_folder(binary, records):
    folder = tempfile.TemporaryDirectory(prefix="korvo-search-bench-")
    with Server(binary, folder=folder.name) as server:
        db_path = server.db_path
    subprocess.run(["sqlite3", str(db_path)], input=seed_sql(records).encode(), check=True, capture_output=True)
    return folder, db_path


def timed(action, runs=RUNS, before=None):
    times = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return median(times)


def get(server, target):
    status, body = lean_request(server.port, "GET", target)
    if status != 200:
        raise SystemExit(f"GET {target} answered {status}: {body[:200]!r}")
    return body


def line(name, ms, goal=None, peer=None, peer_name=""):
    text = f"{name:<62} {ms:9.2f} ms"
    if goal is not None:
        text += f"  goal <= {goal} ms: {ms / goal:.2f}x of it, {'met' if ms <= goal else 'NOT MET'}"
    if peer is not None:
        text += f"  ({ms / peer:.2f}x {peer_name} {peer:.2f} ms)"
    print(text)


class Toucher:
    """A change of data no list shows (the profile's name): what was kept
    for the old state no longer holds."""

    def __init__(self, server):
        self.server = server
        self.count = 0

    def __call__(self):
        self.count += 1
        body = json.dumps({"name": f"Lietotājs {self.count}"}).encode()
        if self.server.request("POST", "/api/profile", body)[0] != 200:
            raise SystemExit("POST /api/profile failed")


def searches_and_pages(binary, records):
    folder, db_path = seeded_folder(binary, records)
    started = time.perf_counter()
    with Server(binary, folder=folder.name) as server:
        print(f"{records:,} records seeded through SQL; the first start, which builds their search index, "
              f"answered after {time.perf_counter() - started:.2f} s")
        touch = Toucher(server)
        with Server(binary) as empty:
            peer_db = sqlite3.connect(db_path)
            for term in TERMS:
                target = f"/api/works/page?limit=50&q={term}"
                new = timed(lambda: get(server, target), before=touch)
                get(server, target)
                following = timed(lambda: get(server, target + "&offset=50"))
                like = timed(lambda: peer_db.execute(LIKE_SCAN, (f"%{term}%",)).fetchall())
                on_empty = timed(lambda: get(empty, target))
                count = json.loads(get(server, target))["total_count"]
                line(f"1. search {term!r} ({count:,} found), a new question", new, 20, like, "the LIKE scan")
                line(f"   its next page", following, 20, on_empty, "an empty register")
            peer_db.close()

        # 2. 32 different searches at once, none of them kept before: terms
        # that find a few hundred records, then terms every record holds (in
        # four sorts, both ways).
        narrow = [f"/api/works/page?q={street}%20{n}" for street in ("briv", "rigas", "skolas", "juras")
                  for n in range(1, 9)]
        broad = [f"/api/works/page?q={term}&sort={sort}&order={order}" for term in ("iela", "kabela", "caurul", "materi")
                 for sort in ("date", "total", "document_id", "address") for order in ("asc", "desc")]
        for name, targets in (("a few hundred found", narrow), ("every record found", broad)):
            touch()
            server.reset_peak()
            before = server.memory_kib("VmRSS")
            threads = [threading.Thread(target=get, args=(server, target)) for target in targets]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            growth = (server.memory_kib("VmHWM") - before) / 1024
            print(f"{'2. 32 searches at once, ' + name + ': peak resident growth':<62} {growth:9.1f} MiB  "
                  f"goal <= 64 MiB: {growth / 64:.2f}x of it, {'met' if growth <= 64 else 'NOT MET'}")

        # 3. List pages.
        for name, target, goal in (("the whole list", "/api/works/page?limit=50", 5),
                                   ("sorted by the total", "/api/works/page?limit=50&sort=total", 10)):
            new = timed(lambda: get(server, target), before=touch)
            get(server, target)
            following = timed(lambda: get(server, target + "&offset=50"))
            far = timed(lambda: get(server, target + f"&offset={records // 2}"))
            line(f"3. {name}: its next page", following, goal)
            line(f"   a page half-way down", far, goal)
            line(f"   the first page of a new question", new)

        # 4. The start screen.
        target = "/api/dashboard?today=2025-06-15"
        get(server, target)
        shared = timed(lambda: get(server, target))
        new = timed(lambda: get(server, target), runs=5, before=touch)
        line("4. the start screen, the data unchanged", shared, 10)
        line("   after a change", new)
    folder.cleanup()


def start_to_first_page(binary, records):
    folder, db_path = seeded_folder(binary, records)
    with Server(binary, folder=folder.name):
        pass  # the index of the seeded records is built once

    def korvo():
        server = Server(binary, folder=folder.name)
        start = time.perf_counter()
        with server:
            get(server, "/api/bootstrap?works=none")
            get(server, "/api/works/page?limit=50")
            answered = time.perf_counter()
        return (answered - start) * 1000

    def shell():
        start = time.perf_counter()
        subprocess.run(["sqlite3", "-json", str(db_path), SHELL_PAGE], check=True, capture_output=True)
        return (time.perf_counter() - start) * 1000

    times = {"korvo": [], "shell": []}
    for _ in range(RUNS):
        for name, action in (("korvo", korvo), ("shell", shell)):
            times[name].append(action())
    ours, theirs = median(times["korvo"]), median(times["shell"])
    ratio = ours / theirs
    print(f"5. the start to the first page at {records:>7,} records: {ours:7.1f} ms against the shell's "
          f"{theirs:6.1f} ms: {ratio:.2f}x (goal: at most 2x) {'met' if ratio <= 2 else 'NOT MET'}")
    folder.cleanup()
    return ours


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--records", type=int, default=200000)
    args = parser.parse_args()
    searches_and_pages(args.server, args.records)
    small = start_to_first_page(args.server, args.records // 10)
    large = start_to_first_page(args.server, args.records)
    print(f"   the start at {args.records:,} records takes {large - small:+.1f} ms against "
          f"{args.records // 10:,} ({(large - small) * 1000 / (args.records * 0.9):.2f} us a record more)")


if __name__ == "__main__":
    main()
