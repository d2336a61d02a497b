#!/usr/bin/env python3
"""Writes search_form_cases.tsv: texts and their search form (decomposed,
combining marks dropped, lower-cased) by Python's unicodedata, as the
independent reference for text::search_form. Every code point from U+0080 to
U+024F alone, then mixed texts of Latvian, other Latin letters, ASCII and a
few code points beyond (combining marks, Greek, Cyrillic, ideographic). Run
it again only to change the cases; the output is committed."""

import random
import unicodedata
from pathlib import Path


def search_form(text):
    bare = "".join(c for c in unicodedata.normalize("NFD", text)
                   if unicodedata.combining(c) == 0 and unicodedata.category(c) != "Mn")
    return bare.lower()


def main():
    texts = [chr(c) for c in range(0x80, 0x250) if not (0xD800 <= c < 0xE000) and unicodedata.category(chr(c)) != "Cc"]
    rng = random.Random(2026)
    latvian = "āčēģīķļņšūžĀČĒĢĪĶĻŅŠŪŽ"
    latin = "".join(chr(c) for c in range(0xC0, 0x250))
    beyond = ["\u0301", "\u0308", "Σ", "ς", "Ω", "Ж", "ж", "中", "\u00a0", "\u3000", "İ"]
    ascii_part = "abcXYZ019 .,-_"
    for _ in range(400):
        pieces = []
        for _ in range(rng.randrange(1, 12)):
            pool = rng.choice([latvian, latin, ascii_part, latvian + ascii_part])
            pieces.append(rng.choice(pool))
            if rng.random() < 0.08:
                pieces.append(rng.choice(beyond))
        texts.append("".join(pieces))
    texts += ["Brīvības iela 118", "ŽIRGS", "Pēteris Ozoliņš", "ĶĒNIŅŠ", "straße", "ΣΟΦΟΣ", "İstanbul"]
    out = Path(__file__).with_name("search_form_cases.tsv")
    with out.open("w", encoding="utf-8") as f:
        f.write("# text\tsearch form\n")
        for text in texts:
            assert "\t" not in text and "\n" not in text
            f.write(f"{text}\t{search_form(text)}\n")


if __name__ == "__main__":
    main()
