#!/usr/bin/env python3
"""Figures of `pesadora-lab serve` at speed 1: a key posted to the interface until the next
picture event shows it, a normal request answered while 1,000 slow or idle connections and 16
event streams are open, the server's own CPU while idle with an event stream open (and,
where Chromium is installed, with the front panel page open in it), and a look at an earlier
pass of a one-hour run (GET /api/picture?at=PASS); and the CPU of one
`pesadora-lab --version` and one `eeprom show`, which pay for whatever the program sets up
before its command runs: run in turns with `pesadora --version` and `true` (what starting any
program costs on this machine now), the median of each, and, where valgrind is installed, the
instructions of each, which the machine's load does not move.

    bench/serve_bench.py build-bench/lab/pesadora-lab
"""
import json
import os
import queue
import random
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

KEYS = 200
IDLE_SECONDS = 10
CROWD = 1000  # slow or idle connections
STREAMS = 16  # the most event streams a server keeps
PROBES = 200  # normal requests among them
RUNS = 200  # runs of each short command
HOUR = 752400  # passes of a one-hour run at speed 1
SEEKS = 200
START_TARGET_MS = 2.5  # CPU of a short command of the workbench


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


def crowded_request(url):
    """GET /api/speed, each on a connection of its own, while CROWD connections idle or send a
    byte now and then (half of each) and STREAMS event streams are open."""
    host, port = url.split("//")[1].rstrip("/").rsplit(":", 1)
    address = (host, int(port))
    streams = []
    for _ in range(STREAMS):
        s = socket.create_connection(address)
        s.sendall(f"GET /api/events HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        s.recv(1)
        streams.append(s)
    crowd, times = [], []
    for i in range(CROWD):
        c = socket.create_connection(address)
        if i % 2:
            c.sendall(b"G")
        crowd.append(c)
    probe = f"GET /api/speed HTTP/1.1\r\nHost: {host}:{port}\r\nConnection: close\r\n\r\n"
    for i in range(PROBES):
        for c in crowd[1::2][i % 10::10]:  # a byte from the slow ones, a tenth at a time
            try:
                c.sendall(b"E")
            except OSError:
                pass
        t0 = time.perf_counter()
        with socket.create_connection(address) as s:
            s.sendall(probe.encode())
            got = b""
            while b"\r\n\r\n" not in got:
                d = s.recv(4096)
                if not d:
                    break
                got += d
        times.append((time.perf_counter() - t0) * 1000)
        if not got.startswith(b"HTTP/1.1 200"):
            raise SystemExit(f"serve bench: GET /api/speed among the crowd: {got[:60]!r}")
    for c in crowd + streams:
        c.close()
    return statistics.median(times), max(times[1:]), times[0]


def post(url, path, body):
    with urllib.request.urlopen(urllib.request.Request(url + path, data=body, method="POST")) as r:
        return json.load(r)


def seeks_in_an_hour(lab, work):
    """A one-hour run, a key every 50 to 450 passes, run at once on a device that runs no paced
    pass; then SEEKS looks at random passes of it, each alone, through GET /api/picture?at=."""
    server = subprocess.Popen([lab, "serve", "--port", "0", "--speed", "0.000001"], cwd=work,
                              stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    try:
        rng = random.Random(29)
        passes, keys = 0, 0
        while passes < HOUR:
            idle = min(rng.randint(50, 450), HOUR - passes)
            passes = post(url, "api/wait", json.dumps({"passes": idle, "now": True}).encode())["passes"]
            if passes < HOUR:
                # Down and up on the root menu: the program never ends.
                passes = post(url, "api/keys", b"cx"[keys % 2:keys % 2 + 1])["passes"]
                keys += 1
        times = []
        for _ in range(SEEKS):
            at = rng.randint(0, passes - 1)
            t0 = time.perf_counter()
            with urllib.request.urlopen(f"{url}api/picture?at={at}") as res:
                if json.load(res)["passes"] != at:
                    raise SystemExit(f"serve bench: GET /api/picture?at={at} answered another pass")
            times.append((time.perf_counter() - t0) * 1000)
        return statistics.median(times), max(times), keys
    finally:
        server.terminate()
        server.wait()


def commands_cpu(commands):
    """Median milliseconds of CPU (user and system) of a run of each command, run in turns so
    that each sees the same load."""
    spent = [[] for _ in commands]
    with open(os.devnull, "wb") as null:
        for _ in range(RUNS):
            for times, command in zip(spent, commands):
                pid = os.posix_spawn(command[0], command, os.environ,
                                     file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
                _, status, usage = os.wait4(pid, 0)
                if status != 0:
                    raise SystemExit(f"serve bench: {' '.join(command)} ended with {status}")
                times.append((usage.ru_utime + usage.ru_stime) * 1000)
    return [statistics.median(times) for times in spent]


def instructions(command):
    """The instructions a run of the command executes, counted by callgrind; None without
    valgrind."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        return None
    run = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          *command], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return None


def start_figures(lab, image):
    """The CPU of the workbench's short commands, beside the simulator's start and that of
    `true`, which is what starting any program costs here."""
    simulator = os.path.join(os.path.dirname(os.path.dirname(lab)), "pesadora")
    commands = {"pesadora-lab --version": [lab, "--version"],
                "pesadora-lab eeprom show": [lab, "eeprom", "show", image],
                "pesadora --version": [simulator, "--version"],
                "true": [shutil.which("true")]}
    cpu = dict(zip(commands, commands_cpu(list(commands.values()))))
    for name, command in commands.items():
        ms = cpu[name]
        figure = f"{ms:.2f} ms of CPU a run"
        count = instructions(command)
        if count is not None:
            figure += f", {count / 1e6:.2f} million instructions"
        if command[0] == lab:
            verdict = "met" if ms <= START_TARGET_MS else "not met"
            figure += (f", {ms / cpu['pesadora --version']:.2f} of pesadora --version's "
                       f"(target <= {START_TARGET_MS} ms: {verdict})")
        print(f"lab:      {name}: {figure}")
    print(f"          (medians of {RUNS} runs of each, in turns)")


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
    # The crowd's sockets, past the 1,024 descriptors many sessions start with.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = CROWD + STREAMS + 64
    if soft != resource.RLIM_INFINITY and soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want if hard == resource.RLIM_INFINITY
                                                    else min(want, hard), hard))
    with tempfile.TemporaryDirectory() as work:
        server, url = start(lab, work)
        try:
            events = queue.Queue()
            threading.Thread(target=follow, args=(url, events), daemon=True).start()
            median, p90, worst = key_latency(url, events)
            print(f"serve:    key to picture event: median {median:.2f} ms, p90 {p90:.2f} ms, "
                  f"max {worst:.2f} ms ({KEYS} keys; target < 10 ms)")
            with urllib.request.urlopen(url + "api/eeprom/first-start") as res:
                image = bytes(json.load(res))
            median, worst, first = crowded_request(url)
            # The first one comes while the server still takes in the crowd's backlog.
            print(f"serve:    GET /api/speed with {CROWD} slow or idle connections and {STREAMS} "
                  f"event streams open: median {median:.2f} ms, max {worst:.2f} ms, the first "
                  f"{first:.2f} ms ({PROBES} requests; target < 100 ms)")
            print(f"serve:    idle at speed 1 with an event stream open: "
                  f"{idle_cpu(server.pid):.2f}% of a core over {IDLE_SECONDS} s (target < 2%)")
            page = page_cpu(url, server.pid, work)
            if page is not None:
                print(f"serve:    idle at speed 1 with the page open in headless Chromium: "
                      f"{page:.2f}% of a core over {IDLE_SECONDS} s")
        finally:
            server.terminate()
            server.wait()
        median, worst, keys = seeks_in_an_hour(lab, work)
        print(f"serve:    GET /api/picture?at=PASS in a one-hour run ({HOUR} passes, {keys} keys): "
              f"median {median:.2f} ms, max {worst:.2f} ms ({SEEKS} seeks; target < 100 ms)")
        with open(os.path.join(work, "eeprom.bin"), "wb") as f:
            f.write(image)
        start_figures(lab, os.path.join(work, "eeprom.bin"))


if __name__ == "__main__":
    main()
