#!/usr/bin/env python3
"""Issuing an invoice of 100 records and writing its e-invoice.

A fresh korvo-server gets 100 records of one customer (each with five items,
an expense, a work coefficient and transport, so that every kind of line is
billed) and the firm's details. Each run issues one invoice of all 100
(POST /api/invoices, the records billed again from the second run on) and
writes its e-invoice (GET /api/invoices/<id>/einvoice); next to it, in the
same run, the same 100 records are read through the single-record route
(GET /api/works/<id>, one request each). Prints the medians and their ratio
against the goal of at most 5x.

    python3 bench/invoice_bench.py --server build-release/korvo/server/korvo-server
"""

import argparse
import json
import time

from bench_support import DEFAULT_SERVER, Server, median, verdict

GOAL = 5.0
RECORDS = 100


def record(n):
    return {
        "address": f"Rīga, Brīvības iela {n}",
        "date": f"2026-12-{1 + n % 28:02d}",
        "workers": ["Anna Kalniņa"],
        "items": [{"code": f"EL.{k}", "name": f"Elektroinstalācija {k}", "unit": "m", "quantity": 1.5 + k,
                   "unit_price": 12.34 + k, "mechanism": k % 2 == 1} for k in range(5)],
        "expenses": [{"description": "Materiāli", "amount": 10.005}],
        "work_coefficient": 1.2,
        "transport_price": 15,
    }


def call(server, method, target, body=None):
    status, answer = server.lean_request(method, target, json.dumps(body, ensure_ascii=False).encode() if body else b"")
    if status >= 300:
        raise SystemExit(f"{method} {target} answered {status}: {answer[:300]!r}")
    return answer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=DEFAULT_SERVER)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    with Server(args.server) as server:
        call(server, "PUT", "/api/firm", {"firm_name": "SIA Būvnieks", "firm_reg_number": "40003123456",
                                          "firm_vat_number": "LV40003123456", "firm_iban": "LV80BANK0000435195001"})
        customer = json.loads(call(server, "POST", "/api/customers", {"name": "SIA Pasūtītājs",
                                                                      "reg_number": "40103654321"}))["id"]
        ids = []
        for n in range(RECORDS):
            work = json.loads(call(server, "POST", "/api/works", record(n)))["id"]
            call(server, "PUT", f"/api/works/{work}/customer", {"customer_id": customer})
            ids.append(work)
        issuing, reading, size = [], [], 0
        for run in range(args.runs):
            start = time.perf_counter()
            issued = json.loads(call(server, "POST", "/api/invoices", {"work_ids": ids, "rebill": run > 0,
                                                                       "order_reference": "PAS-118"}))
            document = call(server, "GET", f"/api/invoices/{issued['id']}/einvoice")
            issuing.append(time.perf_counter() - start)
            size = len(document)
            start = time.perf_counter()
            for work in ids:
                call(server, "GET", f"/api/works/{work}")
            reading.append(time.perf_counter() - start)
        issue_ms, read_ms = median(issuing) * 1000, median(reading) * 1000
        print(f"an invoice of {RECORDS} records ({len(issued['lines'])} lines) issued and its e-invoice "
              f"({size:,} bytes) written: {issue_ms:.1f} ms; the {RECORDS} records read one by one: {read_ms:.1f} ms; "
              f"{verdict(issue_ms / read_ms, GOAL)}")


if __name__ == "__main__":
    main()
