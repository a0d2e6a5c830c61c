#!/usr/bin/env python3
"""What a store loses when its machine dies: kill -9 rounds of the server and the
Litestream it runs, at a counter's pace and flat out.

    bench/bench_loss_window.py build/release/kelvane-server [--rounds 5] [--seconds 8]

Each round starts the server on a fresh data root with --litestream-config (Litestream
replicating to a directory with the intervals of deploy/litestream.yml), has 8 clients
post counter sales (each a sale every 0.5 s, or as fast as the server answers), kills
both processes at once at a random moment, restores the replica with scripts/recover and
finds every acknowledged posting that is missing. The loss window of a round is the age,
at the kill, of the oldest acknowledged posting the replica lacks (0 when none is
missing). Prints each round and the worst per pace.
"""
import argparse
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_replication import LITESTREAM, REPO, Server, post_sales  # noqa: E402

CONFIG = """addr: 127.0.0.1:%d
dbs:
  - path: %s
    monitor-interval: 100ms
    replicas:
      - type: file
        path: %s
        sync-interval: 250ms
"""


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def round_once(exe, work, pace, seconds, port):
    root = os.path.join(work, "live")
    replica = os.path.join(work, "replica")
    os.makedirs(os.path.join(root, "PRM"))
    os.makedirs(os.path.join(root, "PRG", "MANUALS"))
    config = os.path.join(work, "litestream.yml")
    with open(config, "w") as f:
        f.write(CONFIG % (port, os.path.join(root, "PRM", "KELVANE.db"), replica))
    server = Server(exe, root, False, os.path.join(work, "server.log"),
                    ["--litestream-config=" + config, "--litestream=" + LITESTREAM])
    # The first snapshot, so that the round measures shipping, not starting.
    while not os.path.isdir(os.path.join(replica, "generations")):
        time.sleep(0.1)
    time.sleep(1)
    acked = {}
    box = {}

    def load():
        box["acked"], _ = post_sales(server.port, 8, 10 ** 9, pace, stop=stop)

    stop = threading.Event()
    thread = threading.Thread(target=load)
    thread.start()
    time.sleep(seconds * random.uniform(0.6, 1.0))
    victims = [server.proc.pid] + children(server.proc.pid)
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    killed_at = time.monotonic()
    server.proc.wait()
    stop.set()
    thread.join()
    acked = box["acked"]
    restored = os.path.join(work, "restored")
    subprocess.run([os.path.join(REPO, "scripts", "recover"), "--root", restored,
                    "--replica", "file://" + replica], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    db = sqlite3.connect(os.path.join(restored, "PRM", "KELVANE.db"))
    present = {int(w[3:]) for (w,) in db.execute("SELECT work_desc FROM sales_history")
               if w and w.startswith("LAG")}
    missing = [killed_at - t for n, t in acked.items() if n not in present]
    return len(acked), len(missing), max(missing, default=0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("server")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--metrics-port", type=int, default=19090)
    args = parser.parse_args()
    for name, pace in (("counter pace (8 x 2 sales/s)", 0.5), ("flat out (8 clients)", 0.0)):
        worst = 0.0
        for r in range(args.rounds):
            with tempfile.TemporaryDirectory() as work:
                posted, lost, window = round_once(os.path.abspath(args.server), work, pace,
                                                  args.seconds, args.metrics_port)
            worst = max(worst, window)
            print("%s, round %d: %d acknowledged, %d not in the replica, loss window %.2f s"
                  % (name, r + 1, posted, lost, window), flush=True)
        print("%s: worst loss window %.2f s" % (name, worst), flush=True)


if __name__ == "__main__":
    main()
