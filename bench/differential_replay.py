#!/usr/bin/env python3
"""Replays one seeded sequence of mixed requests against two korvo-server
programs and compares every answer's status and body.

For a change of how work records are read, stored and written that must
leave every answer as it was: the same few thousand requests (creates and
changes with valid and broken bodies, deletes, listings with searches,
pages, single records, QR codes, live calculations, catalog entries) go to
each program on a fresh data folder of its own, the installation code made
the same in both. Timestamps are masked; the answers of routes that a
program adds members to are compared with `--drop-members` removed.

    python3 bench/differential_replay.py --old OLD/korvo-server --new build/korvo/server/korvo-server \\
        --requests 3000 --drop-members line_total
"""
import argparse
import json
import random
import re
import sqlite3

from bench_support import Server, lean_request

TIMESTAMP = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")


def values(rng):
    """Values of every shape a request member may come as."""
    return rng.choice([
        1, 2.5, 0, -3, 10.005, "2,5", "12,50 €", "1_000", " 7 ", "abc", "", None, True, False, [], {}, [1], "1e400",
        "NaN", 1e300, "0.1", 99500000000000000000000000, "1 234,50", "−3",
    ])


def item(rng):
    if rng.random() < 0.05:
        return rng.choice([[rng.choice(["EL.1", ""]), 1, 2, 0], "x", 5, None, {}])
    entry = {"code": rng.choice(["EL.1", "SA.2", " ", "", None, 7]), "name": rng.choice(["Darbs", "Kabeļa izbūve", None, 5]),
             "unit": rng.choice(["m", "gab", ""]), "quantity": values(rng) if rng.random() < 0.3 else rng.choice([1, 2, 0.5, 3]),
             "unit_price": values(rng) if rng.random() < 0.3 else rng.choice([10, 12.34, 0.1, 7.5])}
    if rng.random() < 0.3:
        entry["mechanism"] = rng.choice([True, 1, 0, "x", None])
    if rng.random() < 0.2:
        entry["catalog_id"] = rng.choice([1, 2, 999, None, "1"])
    if rng.random() < 0.1:
        del entry["code"]
    return entry


def record_body(rng):
    if rng.random() < VALID_SHARE:
        return valid_body(rng)
    body = {"address": rng.choice(["Rīga, Brīvības iela 1", "Ādaži", "Zaļā iela", "x" * 81, "", 5, "Cēsis"]),
            "date": rng.choice(["2025-03-05", "05.03.2025", "31.04.2025", "2024-02-29", "", 3]),
            "workers": rng.choice([["Anna"], ["anna", "Zane", "ANNA"], [], "Anna", [None, " Jānis  Bērziņš "]]),
            "items": [item(rng) for _ in range(rng.choice([0, 1, 1, 2, 3, 5]))]}
    if rng.random() < 0.4:
        body["expenses"] = [rng.choice([{"description": rng.choice(["Degviela", "", 5]), "amount": values(rng)},
                                        ["x", 1], {"amount": 0}, "x"]) for _ in range(rng.choice([1, 2]))]
    for key in ("work_coefficient", "transport_coefficient", "transport_price", "notes"):
        if rng.random() < 0.25:
            body[key] = values(rng)
    if rng.random() < 0.05:
        body = rng.choice([[1], "x", None])
    return body


# The share of record bodies made valid, so that records accumulate.
VALID_SHARE = 0.5


def valid_body(rng):
    lines = [{"code": rng.choice(["EL.1", "SA.2"]), "name": rng.choice(["Darbs", "Kabeļa izbūve"]), "unit": "m",
              "quantity": rng.choice([1, 2, 0.5, 3, "2,5"]), "unit_price": rng.choice([10, 12.34, 0.1, "7,5"]),
              "mechanism": rng.choice([True, False])} for _ in range(rng.choice([1, 2, 5]))]
    body = {"address": rng.choice(["Rīga, Brīvības iela 1", "Ādaži", "Zaļā iela", "Cēsis"]),
            "date": rng.choice(["2025-03-05", "05.03.2025", "2024-02-29"]),
            "workers": rng.choice([["Anna"], ["anna", "Zane"], [" Jānis  Bērziņš "]]), "items": lines,
            "expenses": [{"description": "Degviela", "amount": rng.choice([3, 10.005, 0])}],
            "work_coefficient": rng.choice([1, 1.2, "1,5"]), "transport_price": rng.choice([0, 15, "7,50"])}
    return body


def requests(rng, count):
    """The sequence: (method, target, body bytes)."""
    ids = list(range(1, 40))
    for _ in range(count):
        roll = rng.random()
        if roll < 0.35:
            yield "POST", "/api/works", json.dumps(record_body(rng), ensure_ascii=False).encode()
        elif roll < 0.5:
            body = record_body(rng)
            if isinstance(body, dict) and rng.random() < 0.3:
                body["base_revision"] = rng.choice([1, 2, "x", None])
            yield "PUT", f"/api/works/{rng.choice(ids)}", json.dumps(body, ensure_ascii=False).encode()
        elif roll < 0.55:
            yield "DELETE", f"/api/works/{rng.choice(ids)}", b""
        elif roll < 0.62:
            yield "GET", rng.choice(["/api/works", "/api/works?q=riga", "/api/works?q=anna", "/api/works?q=EL"]), b""
        elif roll < 0.72:
            yield "GET", f"/api/works/{rng.choice(ids)}", b""
        elif roll < 0.8:
            yield "GET", rng.choice(["/api/works/page", "/api/works/page?sort=address&order=asc",
                                     "/api/works/page?q=darbs&limit=3", "/api/works/page?sort=total"]), b""
        elif roll < 0.86:
            yield "GET", f"/api/works/{rng.choice(ids)}/qr", b""
        elif roll < 0.94:
            yield "POST", "/api/calculate", json.dumps(record_body(rng), ensure_ascii=False).encode()
        elif roll < 0.97:
            yield "GET", "/api/bootstrap", b""
        else:
            yield "POST", "/api/catalog", json.dumps({"group_id": 1, "name": "Darbs", "unit": "m", "price": "10"}).encode()


def dropped(body, members):
    """The answer without `members` anywhere in its JSON."""
    if not members:
        return body
    try:
        value = json.loads(body)
    except ValueError:
        return body

    def strip(node):
        if isinstance(node, dict):
            return {k: strip(v) for k, v in node.items() if k not in members}
        if isinstance(node, list):
            return [strip(v) for v in node]
        return node

    return json.dumps(strip(value), ensure_ascii=False).encode()


def answers(binary, sequence, members):
    with Server(binary) as server:
        db = sqlite3.connect(server.db_path)
        db.execute("UPDATE settings SET value = 'ABC123' WHERE key = 'installation_code'")
        db.execute("INSERT INTO catalog_groups(name, prefix, created_at, updated_at) VALUES('Elektrība', 'EL', 'x', 'x')")
        db.commit()
        db.close()
        for method, target, body in sequence:
            status, data = lean_request(server.port, method, target, body)
            if method == "GET" and (target.startswith("/api/works/page") or re.fullmatch(r"/api/works/\d+", target)):
                data = dropped(data, members)
            yield method, target, status, TIMESTAMP.sub(b"T", data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--requests", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--drop-members", nargs="*", default=[])
    args = parser.parse_args()
    sequence = list(requests(random.Random(args.seed), args.requests))
    members = set(args.drop_members)
    differences = 0
    statuses = {}
    for old, new in zip(answers(args.old, sequence, members), answers(args.new, sequence, members)):
        statuses[old[2]] = statuses.get(old[2], 0) + 1
        if old != new:
            differences += 1
            if differences <= 10:
                print(f"{old[0]} {old[1]}: old {old[2]} {old[3][:300]!r}\n    new {new[2]} {new[3][:300]!r}")
    print(f"{len(sequence)} requests (statuses {dict(sorted(statuses.items()))}): {differences} answers differ")


if __name__ == "__main__":
    main()
