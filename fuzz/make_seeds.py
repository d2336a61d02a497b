#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into fuzz/corpus/<name>/.

The seeds are small inputs that reach each reader's main paths (accepted
forms, every kind of refusal), so that a short run starts from deep inside
the code. The backup archives are made with Python's zipfile and sqlite3,
their database with the schema of korvo/server/store/init_db.cpp. Running
the script again rewrites the same files; inputs kept after a finding
(named finding-*) are left alone.
"""

import base64
import hashlib
import io
import json
import pathlib
import re
import sqlite3
import tempfile
import zipfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"


def write_seeds(name, seeds):
    folder = CORPUS / name
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for seed in seeds:
        data = seed.encode("utf-8") if isinstance(seed, str) else seed
        digest = hashlib.sha1(data).hexdigest()[:12]
        (folder / f"seed-{digest}").write_bytes(data)


def request_head_seeds():
    host = "Host: 127.0.0.1:8765\r\n"
    return [
        "GET / HTTP/1.1\r\n" + host + "\r\n",
        "GET /api/works?search=R%C4%ABga&limit=5 HTTP/1.1\r\n" + host + "Accept: */*\r\n\r\n",
        "POST /api/works HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n"
        "Content-Length: 2\r\nOrigin: http://127.0.0.1:8765\r\n\r\n{}",
        "PUT /api/settings HTTP/1.1\r\n" + host + "content-length:  12 \r\n\r\n{\"a\": \"b\"}",
        "DELETE /api/works/5 HTTP/1.0\r\n\r\n",
        "HEAD /static/app.js HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n",
        "get http://127.0.0.1:8765/ HTTP/1.1\r\n" + host + "\r\n",
        "OPTIONS * HTTP/1.1\r\n" + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + "Origin: a\r\nOrigin: b\r\n\r\n",
        "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
        "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "GET / HTTP/2.0\r\n" + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + "X-Long: a\r\n  folded\r\n\r\n",
        "GET / HTTP/1.1\r\n" + host,
        "GET / HTTP/1.1\n" + "Host: x\n\n",
        "GET /\x00 HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost:\r\nX-Empty:\r\n\r\nbody\r\n\r\nmore",
    ]


def json_seeds():
    return [
        "{}",
        "[]",
        "null",
        " true ",
        "false",
        "0",
        "-0",
        "-0.0",
        "21.0",
        "0.1",
        "1e-05",
        "1E+16",
        "2.675",
        "18446744073709551615",
        "-9223372036854775808",
        "18446744073709551616",
        "1.7976931348623157e308",
        "5e-324",
        '"R\\u012bga \\ud83d\\ude00 \\"quoted\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u0001"',
        '"Jānis Bērziņš · €"',
        '{"b": 1, "a": [1, 2.5, "x", null, true, {"c": {}}], "b": 2}',
        '[[[[[[[[[[[]]]]]]]]]]]',
        '{"items": [["A", 1, 10, 0]], "expenses": [], "vat_rate": 21}',
        "\ufeff{}",
        "[1,]",
        '{"a" 1}',
        '"\\ud800"',
        "NaN",
        "[1e400]",
    ]


def numbers_seeds():
    return [
        "21.5",
        "21.50",
        "-0",
        "0E-8",
        "1E+3",
        "1e3",
        ".5",
        "5.",
        "+7",
        "2.675",
        "-1.005",
        "0.005",
        "1,5",
        "\u20ac 12,50",
        " 1_000.25 ",
        "\u00a012.3\u3000",
        "99999999999999999999999999.99",
        "100000000000000000000000000",
        "123456789012345678901234567890.123456789",
        "0.000000000000000000000000000001",
        "1E-999999",
        "1E+999999",
        "1e99999999999999999999",
        "NaN",
        "-sNaN42",
        "Infinity",
        "-inf",
        "0.1",
        "1e-05",
        "12345678901234567890",
        "-9223372036854775808",
        "abc",
        "",
    ]


def work_date_seeds():
    return [
        "2024-03-05",
        "2024-3-5",
        "2024-03- 5",
        "5.3.2024",
        "05.03.2024",
        "29.02.2024",
        "29.02.2023",
        "2100-02-29",
        "2000-02-29",
        "0001-01-01",
        "9999-12-31",
        "0000-01-01",
        "2024-13-01",
        "2024-04-31",
        " 2024-03-05 ",
        "\u00a02024-03-05\u3000",
        '"2024-03-05"',
        '"31.12.1999"',
        "null",
        "20240305",
        "2024-03-05-01",
        "2024/03/05",
        "",
    ]


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def kv1_record(**changes):
    record = [
        "KV-7F3A2C-2024-00012",
        3,
        "2024-03-05",
        "R\u012bga, Br\u012bv\u012bbas iela 1",
        ["J\u0101nis", "  Anna  Ozola "],
        [["A-1", 1, 10, 0], {"code": "B", "quantity": "2,5", "unit_price": "\u20ac 4.20", "mechanism": 1}],
        [["Degviela", "12,34"], {"description": "Parking", "amount": 3}],
        [1.1, 1, 15, 6, 21],
    ]
    for index, value in changes.items():
        record[int(index[1:])] = value
    return record


def kv1_text(record):
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def kv1_seeds():
    scan, raw, write = b"\x00", b"\x01", b"\x02"
    records = [
        kv1_record(),
        kv1_record(e1="7", e2="5.3.2024"),
        kv1_record(e6=[], e7=[1, 1, 0, 6, 21]),
        kv1_record(e0="KV-X-2024-1"),
        kv1_record(e1=0),
        kv1_record(e4=[]),
        kv1_record(e5=[["A", "x", 1, 0]]),
        kv1_record(e7=[1, 1, 0, 6]),
    ]
    seeds = []
    for record in records[:3]:
        text = kv1_text(record).encode("utf-8")
        seeds.append(scan + b"KV1:" + b64url(zlib.compress(text, 9)).encode("ascii"))
        seeds.append(scan + b"  KV1:" + b64url(zlib.compress(text, 9)).encode("ascii") + b"\n")
    for record in records:
        seeds.append(raw + kv1_text(record).encode("utf-8"))
        seeds.append(write + kv1_text(record).encode("utf-8"))
    seeds += [
        raw + b'["KV-A-2024-1",1,"2024-01-01","a",["b"],[["c",1,1,0]],[],[1,1,0,6,21],9]',
        raw + b"{}",
        raw + b"\xef\xbb\xbf[]",
        scan + b"KV1:",
        scan + b"KV1:***",
        scan + b"kv1:eJwLAAA",
        scan + b"KV1:" + b64url(zlib.compress(b"[1,2", 9)).encode("ascii"),
        scan + b"KV1:" + b64url(zlib.compress(b"\xff\xfe", 9)).encode("ascii"),
        scan + b"KV1:" + b64url(zlib.compress(kv1_text(kv1_record()).encode("utf-8"), 9)[:-4]).encode("ascii"),
    ]
    return seeds


def calculation_seeds():
    full = {
        "items": [["A", 2, "10,50", 1], {"code": "B", "quantity": 1.5, "unit_price": 4, "mechanism": False}],
        "expenses": [["Degviela", "12.345"], {"description": " x ", "amount": -1}],
        "work_coefficient": "1,2",
        "transport_coefficient": 1.5,
        "transport_price": "\u20ac 15",
        "mechanism_rate": 6,
        "vat_rate": 21,
    }
    seeds = [json.dumps(full, ensure_ascii=False)]
    seeds.append(json.dumps([full[key] for key in full], ensure_ascii=False))
    for key, value in [
        ("items", []),
        ("items", None),
        ("items", "x"),
        ("items", [["A", 1, 1]]),
        ("items", [{"quantity": 1, "unit_price": 1}]),
        ("items", [{"code": " ", "quantity": 1}]),
        ("items", [[1, 1e20, 1e10, True]]),
        ("expenses", [["a"]]),
        ("expenses", {"a": 1}),
        ("work_coefficient", "abc"),
        ("work_coefficient", 0),
        ("transport_coefficient", "0,5"),
        ("mechanism_rate", None),
        ("vat_rate", "1E+30"),
        ("vat_rate", [21]),
        ("transport_price", "99999999999999999999999999"),
    ]:
        changed = dict(full)
        changed[key] = value
        seeds.append(json.dumps(changed, ensure_ascii=False))
    seeds += ["{}", "[null,null,null,null,null,null,null]", '{"items": [["A", "1e999999", "1e999999", 0]]}']
    return seeds


def schema_script():
    source = (ROOT.parent / "korvo/server/store/init_db.cpp").read_text(encoding="utf-8")
    schema = re.search(r'R"sql\((.*?)\)sql"', source, re.S).group(1)
    columns = re.findall(r'\{"(\w+)", "([A-Z][^"]*)"\}', source)
    alters = "".join(f"ALTER TABLE works ADD COLUMN {name} {kind};\n" for name, kind in columns)
    return schema + alters


def database_bytes(script, rows=True):
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "korvo.db"
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size=512")
        db.executescript(script)
        if rows:
            db.execute("INSERT INTO settings VALUES ('vat_rate', '21')")
            db.execute(
                "INSERT INTO works (document_id, work_date, address, created_at, updated_at) "
                "VALUES ('KV-A-2024-00001', '2024-03-05', 'R\u012bga', '2024-03-05T10:00:00', "
                "'2024-03-05T10:00:00')"
            )
            db.execute("INSERT INTO work_workers VALUES (1, 'J\u0101nis')")
        db.commit()
        db.execute("VACUUM")
        db.close()
        return path.read_bytes()


def zip_bytes(members, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 5, 10, 0, 0))
            info.compress_type = compression
            archive.writestr(info, data)
    return buffer.getvalue()


def backup_archive_seeds():
    script = schema_script()
    database = database_bytes(script)
    empty_database = database_bytes(script, rows=False)
    partial = database_bytes("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);", rows=False)
    damaged = bytearray(database)
    damaged[len(damaged) // 2 : len(damaged) // 2 + 16] = b"\xff" * 16
    export = json.dumps({"format": "KORVO", "version": 1}).encode()
    archive = zip_bytes([("korvo.db", database), ("manifest.json", export)])
    return [
        archive,
        zip_bytes([("korvo.db", empty_database)]),
        zip_bytes([("korvo.db", database)], zipfile.ZIP_STORED),
        zip_bytes([("korvo.db", partial)]),
        zip_bytes([("korvo.db", bytes(damaged))]),
        zip_bytes([("korvo.db", b"SQLite format 3\x00" + b"\x00" * 84)]),
        zip_bytes([("korvo.db", b"not a database")]),
        zip_bytes([("korvo.db", b"SQLite format 3\x00" + b"\x00" * (2 << 20))]),
        zip_bytes([("backup/korvo.db", database)]),
        zip_bytes([("manifest.json", export)]),
        zip_bytes([]),
        archive[: len(archive) // 2],
        b"PK\x05\x06" + b"\x00" * 18,
        b"",
        # Database files, which the harness packs into an archive itself.
        empty_database,
        partial,
        bytes(damaged),
    ]


def main():
    write_seeds("request_head", request_head_seeds())
    write_seeds("json", json_seeds())
    write_seeds("numbers", numbers_seeds())
    write_seeds("work_date", work_date_seeds())
    write_seeds("kv1", kv1_seeds())
    write_seeds("calculation", calculation_seeds())
    write_seeds("backup_archive", backup_archive_seeds())


if __name__ == "__main__":
    main()
