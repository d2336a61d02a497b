#!/usr/bin/env python3
"""A small GET while other clients stall: in their bodies, in reading their
answers, or posting large bodies.

Starts korvo-server on a temporary data folder with 2,000 records (so that
the listing is a few megabytes, more than a socket's buffers hold) and
times GET "/api/workers" (a small answer) by its median over many requests:
first with nothing else going on, then

  stalled:     1,000 connections that sent a request head and one byte of
               a declared body and wait, and 1,000 that asked for the whole
               listing and never read it;
  large posts: 128 clients posting 1 MiB bodies one after another.

Goal: under each load the small GET's median at most 2x its unloaded
median; while clients stall also its slowest at most 2x the unloaded
slowest (a worker held by a stalled client shows as a few GETs that wait
for the client's time limit, which a median would hide).

    python3 bench/stalled_clients_bench.py --server build-release/korvo/server/korvo-server
"""
import argparse
import resource
import socket
import threading
import time

from bench_support import Server, lean_request, median, seed, verdict

GOAL = 2.0
RECORDS = 2000
STALLED_BODIES = 1000
UNREAD_ANSWERS = 1000
POSTERS = 128
LARGE_BODY = 1024 * 1024 - 4096
SAMPLES = 1000


def small_gets(port):
    """The small GET's times in ms: the first one, the median and the slowest."""
    times = []
    for _ in range(SAMPLES):
        start = time.perf_counter()
        status, _ = lean_request(port, "GET", "/api/workers")
        times.append(time.perf_counter() - start)
        if status != 200:
            raise RuntimeError(f"GET /api/workers answered {status}")
    return times[0] * 1000, median(times) * 1000, max(times) * 1000


def shown(times):
    first, middle, slowest = times
    return f"first {first:.3f} ms, median {middle:.3f} ms, slowest {slowest:.3f} ms"


def connect(port, data):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    connection.sendall(data)
    return connection


def stalled_load(port):
    """The stalled connections; the caller closes them."""
    held = []
    for _ in range(STALLED_BODIES):
        held.append(connect(port, b"POST /api/works HTTP/1.0\r\nContent-Length: 100\r\n\r\n{"))
    for _ in range(UNREAD_ANSWERS):
        held.append(connect(port, b"GET /api/works HTTP/1.0\r\n\r\n"))
    time.sleep(2)  # the listings are rendered and their writes are under way
    return held


def large_posts(port, stop, answered):
    body = ('{"address":"Brīvības iela 1","date":"2025-03-07","workers":["Anna"],"notes":"' +
            "x" * LARGE_BODY + '","items":[]}').encode()

    def post_until_stopped():
        while not stop.is_set():
            status, _ = lean_request(port, "POST", "/api/calculate", body)
            answered.append(status)

    threads = [threading.Thread(target=post_until_stopped, daemon=True) for _ in range(POSTERS)]
    for thread in threads:
        thread.start()
    time.sleep(1)
    return threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))

    with Server(args.server) as server:
        seed(server.db_path, RECORDS)
        lean_request(server.port, "GET", "/api/works")  # warm
        unloaded = small_gets(server.port)
        print(f"unloaded:    small GET {shown(unloaded)}")

        held = stalled_load(server.port)
        stalled = small_gets(server.port)
        for connection in held:
            connection.close()
        print(f"stalled:     {STALLED_BODIES} in a body and {UNREAD_ANSWERS} not reading: {shown(stalled)}")
        print(f"             median against the unloaded one {verdict(stalled[1] / unloaded[1], GOAL)}")
        print(f"             slowest against the unloaded one {verdict(stalled[2] / unloaded[2], GOAL)}")

        time.sleep(1)
        stop = threading.Event()
        answered = []
        threads = large_posts(server.port, stop, answered)
        started = len(answered)
        posting = small_gets(server.port)
        posted = len(answered) - started
        stop.set()
        for thread in threads:
            thread.join()
        print(f"large posts: {POSTERS} clients posting 1 MiB bodies ({posted} answered meanwhile): {shown(posting)}")
        print(f"             median against the unloaded median {verdict(posting[1] / unloaded[1], GOAL)}")


if __name__ == "__main__":
    main()
