#!/usr/bin/env python3
"""Writes decimal_cases.tsv: reference results of the decimal operations,
computed with Python's decimal module in the context the core uses
(28 digits, ties to even, exponents -999999..999999, traps on invalid
operation, division by zero and overflow).

Run once from this folder: python3 make_decimal_cases.py > decimal_cases.tsv

Each line: operation, operand a, operand b (may be empty), expected result.
Operations: add sub mul div neg cmp (-1/0/1), money (quantize to cents half
up), ceil (quantize to cents toward +infinity), sci (to-scientific-string of
the parsed text, or "invalid"), dbl (float() as float.hex()). "error" means
the operation fails.
"""
import decimal
import random
from decimal import Decimal

CONTEXT = decimal.Context(prec=28, rounding=decimal.ROUND_HALF_EVEN, Emax=999999, Emin=-999999,
                          capitals=1, clamp=0,
                          traps=[decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow])
decimal.setcontext(CONTEXT)
CENTS = Decimal("0.01")

# Every pair of these is tried.
PAIRED = [
    "0", "-0", "0.00", "0E-8", "1", "-1", "1.00", "3", "-3", "100", "0.1", "-0.5", "0.005", "-2.345", "2.675",
    "-5.0025", "1E+3", "9999999999999999999999999999", "12345678901234567890123456789",
    "3.14159265358979323846264338327950", "1E+999999", "-9.999999999999999999999999999E+999999", "1E-999999",
    "1E-1000026", "Infinity", "-Infinity", "NaN", "sNaN",
]
# These go through the one-operand operations and meet random partners.
SPECIAL = PAIRED + [
    "-0.000", "0E+5", "1.0", "2", "7", "10", "0.5", "-0.005", "0.004", "-0.004", "0.0049999", "2.345", "2.3449",
    "1.851", "1.85", "-1.859", "0.001", "-0.001", "12.34", "2.5", "30.85", "10.005", "-10.005", "1.5", "0.2", "1E3",
    "99999999999999999999999999.99", "99999999999999999999999999.995", "1E+26", "-1E+26",
    "100000000000000000000000000", "0.1234567890123456789012345678901", "9.999999999999999999999999999E+999999",
    "1E-1000030", "5E-1000027", "1.5E-1000026", "123E+999990", "-NaN", "NaN12",
]

INVALID_TEXTS = ["", ".", "+", "-", "e5", "1e", "1e+", "1.2.3", "--1", "+-1", "1-", "Infinit", "Infinityx", "nan.1",
                 "NaN-1", "snan1x", "1 2", "1,5", "0x10", "1E2.5", ".e1", "abc", "Inf1"]
EXTRA_TEXTS = ["5.", ".5", "-.5", "+5", "00012.300", "1e-7", "1E-6", "0.000001", "0.0000001", "123E+3",
               "123e-30", "-0E-3", "0e+3", "INF", "inFinity", "-inf", "nan", "NAN007", "-sNaN", "Snan5",
               "1E+9999999999", "1.7976931348623157E+308", "1.7976931348623159E+308", "4.9E-324", "2.4E-324",
               "2.5E-324", "2.2250738585072011E-308", "9007199254740993", "9007199254740995", "0.30000000000000004",
               "1E-400", "-1E-400", "1E+400"]


def result_text(function):
    try:
        return str(function())
    except (decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow):
        return "error"


def random_number(rng):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.choice([1, 2, 3, 5, 8, 15, 27, 28, 29, 35])))
    exponent = rng.choice([0, 0, -1, -2, -3, 1, 2, -10, 10, -28, 28, rng.randint(-60, 60),
                           rng.randint(-1000030, -999980), rng.randint(999970, 999999)])
    sign = rng.choice(["", "-"])
    return f"{sign}{digits}E{exponent:+d}"


def main():
    rng = random.Random(20240305)
    lines = []
    binary = {
        "add": lambda a, b: a + b,
        "sub": lambda a, b: a - b,
        "mul": lambda a, b: a * b,
        "div": lambda a, b: a / b,
    }

    def add_binary(a, b):
        x, y = Decimal(a), Decimal(b)
        for name, function in binary.items():
            lines.append((name, a, b, result_text(lambda: function(x, y))))
        lines.append(("cmp", a, b, result_text(lambda: (x > y) - (x < y))))

    def add_unary(a):
        x = Decimal(a)
        lines.append(("neg", a, "", result_text(lambda: -x)))
        lines.append(("money", a, "", result_text(lambda: x.quantize(CENTS, rounding=decimal.ROUND_HALF_UP))))
        lines.append(("ceil", a, "", result_text(lambda: x.quantize(CENTS, rounding=decimal.ROUND_CEILING))))
        if not x.is_snan():
            lines.append(("dbl", a, "", float(x).hex()))

    for a in SPECIAL:
        add_unary(a)
    for a in PAIRED:
        for b in PAIRED:
            add_binary(a, b)
    randoms = [random_number(rng) for _ in range(200)]
    for a in randoms:
        add_unary(a)
    for _ in range(900):
        add_binary(rng.choice(randoms), rng.choice(randoms + SPECIAL))

    for text in SPECIAL + EXTRA_TEXTS + randoms[:100]:
        lines.append(("sci", text, "", str(Decimal(text))))
        if not Decimal(text).is_snan():
            lines.append(("dbl", text, "", float(Decimal(text)).hex()))
    for text in INVALID_TEXTS:
        try:
            Decimal(text)
            raise SystemExit(f"expected {text!r} to be refused")
        except decimal.InvalidOperation:
            lines.append(("sci", text, "", "invalid"))

    for line in lines:
        print("\t".join(line))


if __name__ == "__main__":
    main()
