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
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def post(port, body):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(b"POST /api/works HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    return int(answer.split(b" ", 2)[1])


def added_memory(server, body, at_once):
    """MiB that `at_once` parallel posts add to the server's peak memory."""
    data = tempfile.mkdtemp(prefix="korvo-bench-")
    port = free_port()
    env = dict(os.environ, IZARO_DESKTOP="1", LOCALAPPDATA=data, KORVO_PORT=str(port))
    process = subprocess.Popen([server], env=env, stdout=subprocess.PIPE)
    try:
        process.stdout.readline()
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port)).close()
                break
            except OSError:
                time.sleep(0.05)
        base = kib(process.pid, "VmRSS")
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(post(port, body))) for _ in range(at_once)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if any(status >= 500 for status in statuses):
            raise RuntimeError(f"server answered {statuses}")
        return (kib(process.pid, "VmHWM") - base) / 1024
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(data, ignore_errors=True)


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
