#!/usr/bin/env python3
"""Figures of `pesadora-lab serve` at speed 1: a key posted to the interface until the next
picture event shows it, and the server's own CPU while idle with an event stream open (and,
where Chromium is installed, with the front panel page open in it).

    bench/serve_bench.py build-bench/lab/pesadora-lab
"""
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

KEYS = 200
IDLE_SECONDS = 10


def start(lab, work):
    server = subprocess.Popen([lab, "serve", "--port", "0", "--speed", "1"], cwd=work,
                              stdout=subprocess.PIPE, text=True)
    return server, server.stdout.readline().strip()


def follow(url, events):
    with urllib.request.urlopen(url + "api/events", timeout=600) as res:
        for line in res:
            if line.startswith(b"data: "):
                events.put((time.perf_counter(), json.loads(line[6:])))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(pid):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(IDLE_SECONDS)
    return 100 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def key_latency(url, events):
    events.get()  # the picture as it is
    times = []
    for i in range(KEYS):
        # Down and up on the root menu: every key changes the picture, nothing else does.
        key = b"c" if i % 2 == 0 else b"x"
        while not events.empty():
            events.get()
        t0 = time.perf_counter()
        req = urllib.request.Request(url + "api/keys", data=key, method="POST")
        urllib.request.urlopen(req).read()
        t, _ = events.get(timeout=10)
        times.append((t - t0) * 1000)
        time.sleep(0.06)  # under the 30 pictures a second, so that none waits for its turn
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.9)], times[-1]


def page_cpu(url, pid, work):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        return None
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={work}/profile", "--remote-debugging-port=0", url]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)  # the page loads and opens its stream
        return idle_cpu(pid)
    finally:
        browser.terminate()
        browser.wait()


def main():
    lab = os.path.realpath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        server, url = start(lab, work)
        try:
            events = queue.Queue()
            threading.Thread(target=follow, args=(url, events), daemon=True).start()
            median, p90, worst = key_latency(url, events)
            print(f"serve:    key to picture event: median {median:.2f} ms, p90 {p90:.2f} ms, "
                  f"max {worst:.2f} ms ({KEYS} keys; target < 10 ms)")
            print(f"serve:    idle at speed 1 with an event stream open: "
                  f"{idle_cpu(server.pid):.2f}% of a core over {IDLE_SECONDS} s (target < 2%)")
            page = page_cpu(url, server.pid, work)
            if page is not None:
                print(f"serve:    idle at speed 1 with the page open in headless Chromium: "
                      f"{page:.2f}% of a core over {IDLE_SECONDS} s")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
