#!/usr/bin/env python3
"""Peak memory of large JSON request bodies: one at a time and eight at once.

Starts korvo-server on a temporary data folder for each run, posts work
records whose body is just below the largest one an ordinary route reads
(1 MiB), and reads the server's peak resident memory (VmHWM) afterwards.
Two shapes: items as objects (what the page sends) and dense arrays (the
costliest tree per byte). Prints, per shape, the memory one body adds and
what eight at once add, against the floor: eight at once may cost no more
than the two large bodies read at a time, plus one for the allocator.

    python3 bench/large_bodies_bench.py --server build-release/korvo/server/korvo-server
"""
import argparse
import json
import socket
import threading

from bench_support import Server

BODY_BYTES = 1024 * 1024 - 4096
AT_ONCE = 8
FLOOR = 3.0  # eight at once against one


def work_body(shape):
    if shape == "objects":
        item = json.dumps({"catalog_id": None, "code": "SAN.1", "name": "Caurules maiņa", "unit": "m",
                           "quantity": 2.5, "unit_price": 12.34, "mechanism": True}, ensure_ascii=False)
        count = BODY_BYTES // (len(item.encode()) + 1)
        items = ",".join([item] * count)
        return ('{"address":"Brīvības iela 1","date":"2025-03-07","workers":["Anna"],"items":[' + items + ']}').encode()
    count = BODY_BYTES // 8
    return ('{"address":"A","date":"2025-03-07","workers":["Anna"],"notes":[' + ",".join(["[1,2,3]"] * count) +
            '],"items":[{"code":"A.1","quantity":1,"unit_price":1}]}').encode()


def post(port, body):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(b"POST /api/works HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    return int(answer.split(b" ", 2)[1])


def added_memory(binary, body, at_once):
    """MiB that `at_once` parallel posts add to the server's peak memory."""
    with Server(binary) as server:
        base = server.memory_kib("VmRSS")
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(post(server.port, body))) for _ in range(at_once)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if any(status >= 500 for status in statuses):
            raise RuntimeError(f"server answered {statuses}")
        return (server.memory_kib("VmHWM") - base) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    for shape in ("objects", "dense"):
        body = work_body(shape)
        size = len(body) / 1048576
        one = added_memory(args.server, body, 1)
        many = added_memory(args.server, body, AT_ONCE)
        ratio = many / one
        verdict = "ok" if ratio <= FLOOR else "ABOVE FLOOR"
        print(f"{shape:8} body {size:.2f} MiB: one adds {one:6.1f} MiB ({one / size:4.1f}x the body), "
              f"{AT_ONCE} at once add {many:6.1f} MiB = {ratio:.2f}x one (floor {FLOOR:.1f}x) {verdict}")


if __name__ == "__main__":
    main()
