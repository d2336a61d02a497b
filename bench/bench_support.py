"""What the server benchmarks share: a korvo-server on a temporary data
folder, plain HTTP requests, a database seeded with realistic records, the
server's memory figures, and interleaved timing.

Only the Python standard library is used.
"""

import http.client
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_SERVER = os.environ.get("KORVO_SERVER", str(REPO / "build" / "korvo" / "server" / "korvo-server"))

WORKERS = ["Anna Kalniņa", "Jānis Bērziņš", "Zane Ozola", "Ēriks Liepa", "Pēteris Krūmiņš", "Līga Vītola"]
STREETS = ["Brīvības iela", "Ādažu iela", "Krišjāņa Barona iela", "Čiekurkalna līnija", "Ganību dambis"]

# The rows of every record, as SQLite's shell writes them for the listing.
SHELL_LISTING = (
    "SELECT * FROM works ORDER BY id DESC;"
    "SELECT work_id, worker_name FROM work_workers ORDER BY work_id, worker_name;"
    "SELECT * FROM work_items ORDER BY id;"
    "SELECT * FROM work_expenses ORDER BY id;"
)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """korvo-server on a fresh data folder (or on `folder`, which it leaves
    in place); the database is prepared once it answers. Use as a context
    manager."""

    def __init__(self, binary=DEFAULT_SERVER, folder=None):
        self.binary = binary
        self.folder = tempfile.TemporaryDirectory(prefix="korvo-bench-") if folder is None else None
        self.data_base = Path(folder) if folder is not None else Path(self.folder.name)
        self.port = free_port()
        self.db_path = self.data_base / "IZARO Product Family" / "KORVO" / "data" / "korvo.db"
        self.process = None

    def __enter__(self):
        env = dict(os.environ, IZARO_DESKTOP="1", LOCALAPPDATA=str(self.data_base), KORVO_PORT=str(self.port))
        self.process = subprocess.Popen([self.binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.startswith("KORVO: http://127.0.0.1:"):
            self.process.kill()
            sys.exit("korvo-server did not start: " + line + self.process.stderr.read())
        for _ in range(200):
            try:
                self.get("/api/settings-probe")
                return self
            except OSError:
                time.sleep(0.05)
        self.process.kill()
        sys.exit("korvo-server does not answer")

    def __exit__(self, *failure):
        self.process.terminate()
        self.process.wait()
        if self.folder is not None:
            self.folder.cleanup()

    def request(self, method, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        headers = {"Content-Type": "application/json"} if body is not None else {}
        connection.request(method, target, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def get(self, target):
        return self.request("GET", target)

    def lean_request(self, method, target, body=b""):
        return lean_request(self.port, method, target, body)

    def memory_kib(self, field):
        """VmRSS, VmHWM or Threads of the server process."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(field)

    def reset_peak(self):
        """Starts VmHWM afresh at the current resident size."""
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as clear:
            clear.write("5")


def lean_request(port, method, target, body=b""):
    """A request over a plain socket: the request in one write, the answer
    read to the close (the server answers HTTP/1.0). http.client costs the
    client some 0.2-0.4 ms a request (it parses every header block with the
    email package), which timing a fast route would count as the server's.
    Gives the status and the body."""
    head = f"{method} {target} HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=600) as connection:
        connection.sendall(head.encode() + body)
        chunks = []
        while chunk := connection.recv(65536):
            chunks.append(chunk)
    answer = b"".join(chunks)
    header_end = answer.find(b"\r\n\r\n")
    return int(answer.split(b" ", 2)[1]), answer[header_end + 4:]


def seed(db_path, records, first=1):
    """Adds `records` work records (3 workers, 5 items and 2 expenses each)
    numbered from `first`, with a catalog of 20 entries."""
    db = sqlite3.connect(db_path)
    code = db.execute("SELECT value FROM settings WHERE key = 'installation_code'").fetchone()[0]
    db.execute("INSERT OR IGNORE INTO catalog_groups(name, prefix, created_at, updated_at) "
               "VALUES('Darbi', 'DA', 'x', 'x')")
    group_id = db.execute("SELECT id FROM catalog_groups WHERE prefix = 'DA'").fetchone()[0]
    db.executemany(
        "INSERT OR IGNORE INTO catalog(code, group_id, group_name, name, unit, price, use_count, created_at, "
        "updated_at) VALUES(?, ?, 'Darbi', ?, 'gab', ?, 0, 'x', 'x')",
        [(f"DA.{n}", group_id, f"Pakalpojums {n}", 5.0 + n) for n in range(1, 21)],
    )
    stamp = "2025-03-07T14:05:09"
    works, workers, items, expenses = [], [], [], []
    for n in range(first, first + records):
        date = f"2025-{1 + n % 12:02d}-{1 + n % 28:02d}"
        works.append((n, f"KV-{code}-2025-{n:05d}", date, f"Rīga, {STREETS[n % 5]} {n}", f"Piezīme {n}", stamp, stamp))
        for k in range(3):
            workers.append((n, WORKERS[(n + k) % len(WORKERS)]))
        for k in range(5):
            items.append((n, 1 + (n + k) % 20, f"DA.{1 + (n + k) % 20}", f"Pakalpojums {k}", "m", 1.5 + k, 12.34, k % 2))
        expenses.append((n, "Materiāli", 10.005))
        expenses.append((n, "Degviela", 7.5))
    db.executemany(
        "INSERT INTO works(id, document_id, work_date, address, notes, work_coefficient, transport_coefficient, "
        "transport_price, created_at, updated_at, vat_rate, mechanism_rate, service_base, expense_total, total) "
        "VALUES(?, ?, ?, ?, ?, 1.0, 1.0, 15.0, ?, ?, 21.0, 6.0, 100.0, 17.51, 150.0)",
        works,
    )
    db.executemany("INSERT INTO work_workers(work_id, worker_name) VALUES(?, ?)", workers)
    db.executemany(
        "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
        items,
    )
    db.executemany("INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, ?)", expenses)
    db.commit()
    db.close()


def shell_listing(db_path):
    """SQLite's shell writing the listing's rows as JSON; gives its output."""
    return subprocess.run(["sqlite3", "-json", str(db_path), SHELL_LISTING], check=True,
                          capture_output=True).stdout


def interleaved(actions, runs):
    """Runs each named action once per round, `runs` rounds, so that a busy
    machine slows all of them alike; gives the times of each."""
    times = {name: [] for name in actions}
    for _ in range(runs):
        for name, action in actions.items():
            start = time.perf_counter()
            action()
            times[name].append(time.perf_counter() - start)
    return times


def median(values):
    return statistics.median(values)


def verdict(ratio, goal, at_most=True):
    met = ratio <= goal if at_most else ratio >= goal
    relation = "at most" if at_most else "at least"
    return f"{ratio:.2f}x (goal: {relation} {goal}x) {'met' if met else 'NOT MET'}"
