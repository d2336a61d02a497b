#!/usr/bin/env python3
"""The listing's memory and time, alone and with many clients at once.

For each size (10,000 and 50,000 records) a fresh korvo-server is seeded and:

1. memory: the peak resident size during one GET /api/works that renders
   anew (after a change), as growth over the size before, against the
   answer's size (floor: at most 1.5x); the resident growth once the shared
   answer has expired (--wait, default on);
2. time: a GET /api/works that renders anew, against SQLite's shell
   writing the same rows as JSON (`sqlite3 -json`), interleaved (at most
   1.0x);
3. parallel: 64 clients at once (curl processes, 3 requests each) against 64
   shell readers at once: answers per second (at least 1.0x), the server's
   peak memory growth against one answer (at most 3x) and its threads;
4. repeated: GET /api/bootstrap with no change in between, against one
   shell reading (at most 0.1x).

    python3 bench/listing_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import json
import subprocess
import time

from bench_support import DEFAULT_SERVER, SHELL_LISTING, Server, interleaved, median, seed, shell_listing, verdict

SIZES = (10000, 50000)
CLIENTS = 64
REQUESTS_PER_CLIENT = 3


TOUCHES = iter(range(10**9))


def touch(server):
    """A change of data no works listing shows (the profile's name), so that
    the next listing renders anew."""
    body = json.dumps({"name": f"Lietotājs {next(TOUCHES)}"}).encode()
    status, _ = server.request("POST", "/api/profile", body)
    if status != 200:
        raise SystemExit(f"POST /api/profile answered {status}")


def listing(server, target="/api/works"):
    status, body = server.get(target)
    if status != 200:
        raise SystemExit(f"GET {target} answered {status}")
    return body


def parallel(commands):
    """Starts every command at once; gives the wall time until all are done."""
    start = time.perf_counter()
    processes = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for command in commands]
    for process in processes:
        if process.wait() != 0:
            raise SystemExit(f"{process.args[0]} failed: {process.stderr.read()[:200]!r}")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-wait", action="store_true", help="skip waiting for the shared answer to expire")
    args = parser.parse_args()

    for size in (int(s) for s in args.sizes.split(",")):
        with Server(args.server) as server:
            seed(server.db_path, size)
            at_start = server.memory_kib("VmRSS")
            answer = listing(server)
            expected = len(json.loads(answer))
            if expected != size:
                raise SystemExit(f"the listing holds {expected} records, not {size}")
            mib = len(answer) / 2**20
            print(f"{size} records, answer {mib:.1f} MiB")

            # 1. memory of one render
            touch(server)
            time.sleep(0.2)
            before = server.memory_kib("VmRSS")
            server.reset_peak()
            listing(server)
            peak = server.memory_kib("VmHWM") - before
            print(f"  peak growth {peak / 1024:.1f} MiB: "
                  f"{verdict(peak * 1024 / len(answer), 1.5)}")
            if not args.no_wait:
                touch(server)  # the kept answer is stale now and is dropped at the next reading
                listing(server, "/api/works?q=nothing-matches-this")
                time.sleep(45)
                print(f"  resident growth since the start, once the shared answer expired: "
                      f"{(server.memory_kib('VmRSS') - at_start) / 1024:.1f} MiB")

            # 2. time of one render against the shell
            def korvo_render():
                listing(server)

            def shell():
                shell_listing(server.db_path)

            renders = []
            shells = []
            for _ in range(args.runs):
                touch(server)
                times = interleaved({"korvo": korvo_render, "shell": shell}, 1)
                renders += times["korvo"]
                shells += times["shell"]
            print(f"  render {median(renders) * 1000:.0f} ms, shell {median(shells) * 1000:.0f} ms: "
                  f"{verdict(median(renders) / median(shells), 1.0)}")

            # 3. many clients at once
            url = f"http://127.0.0.1:{server.port}/api/works"
            touch(server)
            before = server.memory_kib("VmRSS")
            server.reset_peak()
            korvo_time = parallel([["curl", "-sf", "-o", "/dev/null"] + ["-o", "/dev/null"] * (REQUESTS_PER_CLIENT - 1)
                                   + [url] * REQUESTS_PER_CLIENT for _ in range(CLIENTS)])
            peak = server.memory_kib("VmHWM") - before
            threads = server.memory_kib("Threads")
            loop = f"for n in $(seq {REQUESTS_PER_CLIENT}); do sqlite3 -json '{server.db_path}' '{SHELL_LISTING}'; done"
            shell_time = parallel([["sh", "-c", loop] for _ in range(CLIENTS)])
            answers = CLIENTS * REQUESTS_PER_CLIENT
            print(f"  {CLIENTS} clients: korvo {answers / korvo_time:.1f} answers/s, shell {answers / shell_time:.1f}/s: "
                  f"{verdict(shell_time / korvo_time, 1.0, at_most=False)}")
            print(f"  {CLIENTS} clients: peak growth {peak / 1024:.1f} MiB, {threads} threads: "
                  f"{verdict(peak * 1024 / len(answer), 3.0)}")

            # 4. the same start-up state again and again
            listing(server, "/api/bootstrap")
            repeated = interleaved({"korvo": lambda: listing(server, "/api/bootstrap"), "shell": shell}, args.runs)
            print(f"  repeated bootstrap {median(repeated['korvo']) * 1000:.1f} ms, "
                  f"shell {median(repeated['shell']) * 1000:.0f} ms: "
                  f"{verdict(median(repeated['korvo']) / median(repeated['shell']), 0.1)}")


if __name__ == "__main__":
    main()
