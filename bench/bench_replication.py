#!/usr/bin/env python3
"""Replication with Litestream on a store database: posting throughput with and without
it, replication lag, replica sizes and restore time.

    bench/bench_replication.py build/release/kelvane-server /tmp/store.db [--postings 10000]

Runs, each on its own copy of the database in a temporary directory:
  1. the server alone (no --replicated), CLIENTS connections posting counter sales;
  2. the server with --replicated and Litestream (tools/litestream) replicating to a
     directory: the time and size of the first snapshot, the same postings, and for each
     posting the time from its reply until its page is in a log segment of the replica
     (the replica directory is watched and every new segment unpacked with lz4);
  3. scripts/recover of the replica into a new data root.
Needs lz4 (Debian package lz4) and Litestream from scripts/install-deps.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LITESTREAM = os.path.join(REPO, "tools", "litestream")
MARKER = re.compile(rb"LAG(\d{7})")


def du(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(dirpath, f))
    return total


def copy_database(source, root):
    os.makedirs(os.path.join(root, "PRM"))
    os.makedirs(os.path.join(root, "PRG", "MANUALS"))
    shutil.copyfile(source, os.path.join(root, "PRM", "KELVANE.db"))


class Server:
    def __init__(self, exe, root, replicated, log, extra=()):
        args = [exe, "--port=0", "--root=" + root, "--web-root=" + root]
        if replicated:
            args.append("--replicated")
        args += list(extra)
        self.log = log
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(log, "wb"))
        online = re.compile(rb"SYSTEM ONLINE: Kelvane POS is running on port :(\d+)")
        for _ in range(1200):
            m = online.search(open(log, "rb").read())
            if m:
                self.port = int(m.group(1))
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        sys.exit("the server did not come online:\n" + open(log).read())

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def sale(n):
    lines = []
    total = 0.0
    for line in range(1 + n % 3):
        price = 2.5 * (line + 1)
        total += price
        lines.append({"part_number": "BR%d-%d" % (n, line), "description": "BENCH PART",
                      "qty": 1, "unit_price": price, "line_total": price})
    return json.dumps({"status": "COMPLETED", "customer_id": "CASH", "sale_type": "1",
                       "make": "M", "model": "X", "work_desc": "LAG%07d" % n,
                       "subtotal": total, "labor_charges": 0, "delivery_charges": 0,
                       "tax_amount": 0, "total_amount": total, "items": lines})


def post_sales(port, clients, total, interval=0.0, stop=None):
    """Posts `total` sales over `clients` connections, each pausing `interval` seconds
    between its postings, until `stop` (an Event) is set; {n: reply time} and seconds
    taken. A connection the server drops ends its client."""
    acked = {}
    lock = threading.Lock()
    counter = iter(range(total))

    def client():
        conn = http.client.HTTPConnection("127.0.0.1", port)
        while True:
            with lock:
                n = next(counter, None)
            if n is None or (stop is not None and stop.is_set()):
                return
            try:
                conn.request("POST", "/api/invoice/psi", sale(n),
                             {"Content-Type": "application/json"})
                reply = conn.getresponse()
                reply.read()
            except (OSError, http.client.HTTPException):
                if stop is None:
                    raise
                return
            if reply.status != 200:
                sys.exit("posting failed: %d" % reply.status)
            with lock:
                acked[n] = time.monotonic()
            if interval:
                time.sleep(interval)

    started = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return acked, time.monotonic() - started


class SegmentWatcher(threading.Thread):
    """Notes when each posting's marker first shows in a log segment of the replica."""

    def __init__(self, replica):
        super().__init__(daemon=True)
        self.replica = replica
        self.seen_files = set()
        self.first_seen = {}
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            self.scan()
            time.sleep(0.01)

    def scan(self):
        gens = os.path.join(self.replica, "generations")
        if not os.path.isdir(gens):
            return
        for gen in os.listdir(gens):
            wal = os.path.join(gens, gen, "wal")
            if not os.path.isdir(wal):
                continue
            for name in sorted(os.listdir(wal)):
                if not name.endswith(".wal.lz4") or name in self.seen_files:
                    continue
                now = time.monotonic()
                self.seen_files.add(name)
                try:
                    data = subprocess.run(["lz4", "-dc", os.path.join(wal, name)],
                                          capture_output=True, check=True).stdout
                except subprocess.CalledProcessError:
                    continue
                for m in MARKER.finditer(data):
                    self.first_seen.setdefault(int(m.group(1)), now)


def restore(replica, root):
    """scripts/recover of the replica's latest state into `root`; seconds taken."""
    started = time.monotonic()
    subprocess.run([os.path.join(REPO, "scripts", "recover"), "--root", root,
                    "--replica", "file://" + replica], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("server")
    ap.add_argument("database")
    ap.add_argument("--postings", type=int, default=10000)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--interval", type=float, default=0.0,
                    help="each client's pause between postings (default none: flat out)")
    ap.add_argument("--min-checkpoint-pages", type=int, default=0,
                    help="Litestream's min-checkpoint-page-count (default its own, 1000)")
    args = ap.parse_args()
    if not os.access(LITESTREAM, os.X_OK):
        sys.exit("Litestream is not in tools/ (scripts/install-deps installs it)")
    work = tempfile.mkdtemp(prefix="bench-replication-")
    try:
        # 1. The server alone.
        plain = os.path.join(work, "plain")
        copy_database(args.database, plain)
        server = Server(args.server, plain, False, os.path.join(work, "plain.log"))
        _, seconds = post_sales(server.port, args.clients, args.postings, args.interval)
        server.stop()
        print("without replication: %d postings, %d clients: %.0f postings/s"
              % (args.postings, args.clients, args.postings / seconds))

        # 2. Replicated.
        live = os.path.join(work, "live")
        replica = os.path.join(work, "replica")
        copy_database(args.database, live)
        server = Server(args.server, live, True, os.path.join(work, "live.log"))
        config = os.path.join(work, "litestream.yml")
        with open(config, "w") as f:
            # The intervals of deploy/litestream.yml.
            f.write("dbs:\n  - path: %s\n    monitor-interval: 100ms\n"
                    % os.path.join(live, "PRM", "KELVANE.db"))
            if args.min_checkpoint_pages:
                f.write("    min-checkpoint-page-count: %d\n" % args.min_checkpoint_pages)
            f.write("    replicas:\n      - type: file\n        path: %s\n"
                    "        sync-interval: 500ms\n" % replica)
        started = time.monotonic()
        litestream = subprocess.Popen([LITESTREAM, "replicate", "-config", config],
                                      stdout=subprocess.DEVNULL,
                                      stderr=open(os.path.join(work, "litestream.log"), "wb"))
        snapshot = None
        while snapshot is None and time.monotonic() - started < 600:
            gens = os.path.join(replica, "generations")
            for gen in os.listdir(gens) if os.path.isdir(gens) else []:
                snaps = os.path.join(gens, gen, "snapshots")
                if os.path.isdir(snaps) and any(n.endswith(".lz4") for n in os.listdir(snaps)):
                    snapshot = time.monotonic() - started
            time.sleep(0.05)
        time.sleep(1)
        db_size = os.path.getsize(os.path.join(live, "PRM", "KELVANE.db"))
        print("database %.1f MB; first snapshot after %.1f s, replica %.1f MB"
              % (db_size / 1e6, snapshot, du(replica) / 1e6))
        seconds = restore(replica, os.path.join(work, "restored-snapshot"))
        print("restore of the snapshot (scripts/recover, integrity check included): %.1f s"
              % seconds)
        watcher = SegmentWatcher(replica)
        watcher.start()
        acked, seconds = post_sales(server.port, args.clients, args.postings, args.interval)
        print("with replication:    %d postings, %d clients: %.0f postings/s"
              % (args.postings, args.clients, args.postings / seconds))
        deadline = time.monotonic() + 30
        while len(watcher.first_seen.keys() & acked.keys()) < len(acked) and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        watcher.done.set()
        watcher.join()
        lags = [watcher.first_seen[n] - t for n, t in acked.items() if n in watcher.first_seen]
        print("replication lag (reply to segment in the replica), %d of %d postings: "
              "p50 %.2f s, p99 %.2f s, max %.2f s"
              % (len(lags), len(acked), percentile(lags, 50), percentile(lags, 99), max(lags)))
        generations = os.listdir(os.path.join(replica, "generations"))
        print("replica after %d postings: %.1f MB, %d generation(s)"
              % (args.postings, du(replica) / 1e6, len(generations)))
        litestream.kill()
        litestream.wait()
        server.stop()

        # 3. Restore.
        seconds = restore(replica, os.path.join(work, "restored"))
        print("restore after %d postings (scripts/recover, integrity check included): %.1f s"
              % (args.postings, seconds))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
