#!/usr/bin/env python3
"""Writes invoice_cases.tsv: invoices and the totals Python's decimal module
gives them, for invoice_totals_test.cpp.

Each row: the case's name, its lines ("quantity*price:category:rate" joined
by ";"), the lines' net amounts (joined by ";"), and the totals:
"line total|VAT total|total with VAT|breakdown", the breakdown as
"category:rate:taxable:VAT" joined by ",", standard rates first (highest
first), then AE, E, Z, O. Amounts round to cents half away from zero, each
category's VAT once on its whole taxable amount.

    python3 tests/core/data/make_invoice_cases.py > tests/core/data/invoice_cases.tsv
"""
import random
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 28
CENT = Decimal("0.01")
ORDER = ["S", "AE", "E", "Z", "O"]


def cents(value):
    return value.quantize(CENT, rounding=ROUND_HALF_UP)


def totals(lines):
    nets = [cents(Decimal(q) * Decimal(p)) for q, p, _, _ in lines]
    groups = {}
    for (q, p, category, rate), net in zip(lines, nets):
        key = (category, Decimal(rate))
        groups[key] = groups.get(key, Decimal(0)) + net
    breakdown = []
    for (category, rate) in sorted(groups, key=lambda k: (ORDER.index(k[0]), -k[1])):
        taxable = cents(groups[(category, rate)])
        tax = cents(taxable * rate / 100) if category == "S" else cents(Decimal(0))
        breakdown.append((category, rate, taxable, tax))
    line_total = cents(sum(nets, Decimal(0)))
    tax_total = cents(sum((b[3] for b in breakdown), Decimal(0)))
    return nets, line_total, tax_total, cents(line_total + tax_total), breakdown


CASES = [
    ("standard 21 %", [("2.5", "12.34", "S", "21"), ("1", "10.005", "S", "21")]),
    ("mixed 21, 12 and 5 %", [("3", "19.99", "S", "21"), ("2", "7.49", "S", "12"), ("1", "4.10", "S", "5"),
                              ("1.5", "8", "S", "21")]),
    ("reverse charge beside standard VAT", [("12.5", "14.20", "AE", "0"), ("3", "6.15", "AE", "0"),
                                            ("1", "25", "S", "21")]),
    ("half a cent of VAT rounds up", [("1", "12.50", "S", "21")]),
    ("VAT rounded once, not per line", [("1", "0.07", "S", "21"), ("1", "0.07", "S", "21"), ("1", "0.07", "S", "21")]),
    ("half a cent of a line rounds away from zero", [("0.5", "0.01", "S", "21"), ("3", "0.335", "S", "21")]),
    ("exempt, zero rated and outside VAT", [("1", "100", "E", "0"), ("2", "15", "Z", "0"), ("1", "9.99", "O", "0")]),
    ("a credit of chosen lines", [("1", "45.60", "S", "21"), ("0.25", "80", "AE", "0")]),
    ("quantities with many decimals", [("0.333", "29.99", "S", "21"), ("1.125", "1.11", "S", "12")]),
]

random.seed(25)
many = []
for n in range(300):
    quantity = Decimal(random.randint(1, 4000)) / Decimal(random.choice([1, 10, 100, 1000]))
    price = Decimal(random.randint(1, 250000)) / Decimal(random.choice([100, 1000]))
    category, rate = random.choice([("S", "21"), ("S", "21"), ("S", "12"), ("S", "5"), ("AE", "0")])
    many.append((str(quantity), str(price), category, rate))
CASES.append(("several records: 300 lines", many))

for name, lines in CASES:
    nets, line_total, tax_total, inclusive, breakdown = totals(lines)
    written = ";".join(f"{q}*{p}:{c}:{r}" for q, p, c, r in lines)
    shown = ",".join(f"{c}:{r}:{t}:{v}" for c, r, t, v in breakdown)
    print("\t".join([name, written, ";".join(str(n) for n in nets), f"{line_total}|{tax_total}|{inclusive}|{shown}"]))
