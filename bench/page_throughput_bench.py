#!/usr/bin/env python3
"""The list page's throughput as clients grow.

For each size (10,000, 50,000 and 200,000 records seeded through SQL) a
fresh korvo-server answers random pages of GET /api/works/page to 1, 4, 16
and 64 clients at once (bench/http_page_clients.cpp, a connection per
answer), and, in the same run, as many threads of one process read the same
pages straight from SQLite, each on its own connection: the count and sum of
all records, the page's ids and each record's rows
(bench/sqlite_page_readers.cpp). Prints pages per second of both and their
ratio, and the server's resident memory after the runs, against the goals:

  at every size and number of clients at least 1.0x the SQLite readers;
  64 clients at least 0.9x the best of fewer clients (throughput does not
  fall as clients grow past the cores).

    python3 bench/page_throughput_bench.py --server build-release/korvo/server/korvo-server
"""
import argparse
import subprocess
from pathlib import Path

from bench_support import Server, lean_request, seed, verdict

SIZES = (10000, 50000, 200000)
CLIENTS = (1, 4, 16, 64)
PEER_GOAL = 1.0
GROWTH_GOAL = 0.9


def rate(command):
    return float(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--seconds", type=float, default=3)
    args = parser.parse_args()
    tools = Path(args.server).resolve().parents[2] / "bench"
    clients_tool, readers_tool = str(tools / "http_page_clients"), str(tools / "sqlite_page_readers")
    for size in map(int, args.sizes.split(",")):
        with Server(args.server) as server:
            seed(server.db_path, size)
            lean_request(server.port, "GET", "/api/works/page")  # warm
            print(f"{size} records, pages per second:")
            served = {}
            for clients in CLIENTS:
                common = [str(clients), str(args.seconds), str(size)]
                korvo = rate([clients_tool, str(server.port)] + common)
                floor = rate([readers_tool, str(server.db_path)] + common)
                served[clients] = korvo
                print(f"  {clients:2} clients: korvo {korvo:8.1f}, SQLite readers {floor:8.1f}: "
                      f"{verdict(korvo / floor, PEER_GOAL, at_most=False)}")
            print(f"  server resident after the runs: {server.memory_kib('VmRSS') / 1024:.1f} MiB "
                  f"(peak {server.memory_kib('VmHWM') / 1024:.1f} MiB)")
            best_before = max(served[clients] for clients in CLIENTS[:-1])
            print(f"  64 clients against the best of fewer: "
                  f"{verdict(served[CLIENTS[-1]] / best_before, GROWTH_GOAL, at_most=False)}")


if __name__ == "__main__":
    main()
