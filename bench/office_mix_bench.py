#!/usr/bin/env python3
"""An office's mix of requests: saves among readers.

For each size (50,000 and 200,000 records seeded through SQL, the server
then started again on the file) korvo-server serves 32 clients at once, each doing, one request after
another, list pages (70 %), record opens (20 %) and saves (10 %), for a
fixed time; then the same clients with reads only (the saves' share goes to
pages and opens). Prints the p50 and p99 of each kind and the slowest
request of all, against the goals:

  save p99 at most 100 ms;
  page and record p99 at most 2x their p99 without saves;
  no request near the store's 5 s lock wait (the slowest below 1 s).

    python3 bench/office_mix_bench.py --server build-release/korvo/server/korvo-server
"""
import argparse
import json
import random
import tempfile
import threading
import time

from bench_support import Server, lean_request, seed, verdict

CLIENTS = 32
SIZES = (50000, 200000)
SAVE_GOAL_MS = 100.0
READ_GOAL = 2.0
SLOWEST_GOAL_MS = 1000.0


def save_body(n):
    return json.dumps({
        "address": f"Rīga, Brīvības iela {n}", "date": "2025-05-06", "workers": ["Anna Kalniņa", "Jānis Bērziņš"],
        "items": [{"code": f"DA.{1 + k}", "name": "Pakalpojums", "unit": "m", "quantity": 2, "unit_price": 12.34}
                  for k in range(5)],
        "expenses": [{"description": "Degviela", "amount": 7.5}],
    }, ensure_ascii=False).encode()


def run_mix(port, records, seconds, with_saves):
    """Latencies in ms by kind."""
    times = {"page": [], "record": [], "save": []}
    lock = threading.Lock()
    stop = time.monotonic() + seconds

    def client(number):
        rng = random.Random(number)
        while time.monotonic() < stop:
            roll = rng.random()
            if with_saves and roll < 0.1:
                kind, method, target, body = "save", "POST", "/api/works", save_body(number)
            elif roll < (0.3 if with_saves else 0.33):
                kind, method, target, body = "record", "GET", f"/api/works/{rng.randint(1, records)}", b""
            else:
                offset = rng.randint(0, records // 50) * 50
                kind, method, target, body = "page", "GET", f"/api/works/page?offset={offset}", b""
            start = time.perf_counter()
            status, answer = lean_request(port, method, target, body)
            elapsed = (time.perf_counter() - start) * 1000
            if status >= 400:
                raise RuntimeError(f"{method} {target} answered {status}: {answer[:300]!r}")
            with lock:
                times[kind].append(elapsed)

    threads = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return times


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    for size in map(int, args.sizes.split(",")):
        with tempfile.TemporaryDirectory(prefix="korvo-bench-") as folder:
            with Server(args.server, folder=folder) as server:
                seed(server.db_path, size)
            # Started again on the seeded file, as after an import: the
            # preparation brings what the service keeps beside the rows up
            # to date before the first request.
            with Server(args.server, folder=folder) as server:
                lean_request(server.port, "GET", "/api/works/page")  # warm
                reads = run_mix(server.port, size, args.seconds, with_saves=False)
                mixed = run_mix(server.port, size, args.seconds, with_saves=True)
        print(f"{size} records, {CLIENTS} clients, {args.seconds:.0f} s each:")
        for kind in ("page", "record"):
            alone, among = percentile(reads[kind], 0.99), percentile(mixed[kind], 0.99)
            print(f"  {kind:6}: p50 {percentile(mixed[kind], 0.5):7.1f} ms, p99 {among:7.1f} ms "
                  f"({len(mixed[kind])} requests), without saves p99 {alone:7.1f} ms: {verdict(among / alone, READ_GOAL)}")
        saves = mixed["save"]
        p99 = percentile(saves, 0.99)
        print(f"  save  : p50 {percentile(saves, 0.5):7.1f} ms, p99 {p99:7.1f} ms ({len(saves)} saves): "
              f"against {SAVE_GOAL_MS:.0f} ms {verdict(p99 / SAVE_GOAL_MS, 1.0)}")
        slowest = max(max(values) for values in mixed.values() if values)
        print(f"  slowest request {slowest:.1f} ms: against {SLOWEST_GOAL_MS:.0f} ms "
              f"{verdict(slowest / SLOWEST_GOAL_MS, 1.0)}")


if __name__ == "__main__":
    main()
