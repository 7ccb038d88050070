#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page's size, speed and memory: each module build compressed, and
for each build the transform's rate inside the page, a whole run through
the page's worker, and the page's peak memory, beside the same engine's
rate natively.

    bash scripts/web.sh --build-only && /usr/bin/python3 bench/web_bench.py [--size-mib N]
        [--runs N] [--cases 12:16,3:8] [--builds simd,portable] [--firefox] [--site DIR]

Needs the main build (build/, for the engine's library) and build/web/
(or --site DIR: another build of the page, say an earlier one); --firefox
needs `npm ci` in tests/web/firefox (puppeteer-core) and firefox-esr. For
each case (default 12 -> 16 and 3 -> 8) on SIZE MiB of random bytes
(default 64, or BENCH_SIZE_MIB; 1024 for the 1 GiB case) it prints, in MB/s
of input (1e6 bytes a second), for the vector build (?module=simd) and the
portable build (?module=portable):
- page, engine: the module's transform of bytes already in its memory
  (at most 256 MiB of them, which the page's thread holds), pushed in 4 MiB
  slices (the engine's streaming transform alone);
- page, run: the best whole run in Chromium, from the click on "Manipulate"
  to the download complete on disk (the case set through the address's
  fragment);
- peak MiB: the largest resident memory of the page's process (the renderer
  that runs the page and its worker, from /proc) during the case's runs,
  and the browser's own process beside it;
- native: the same streaming transform in the same slices, compiled with
  g++ -O2 against the main build's engine library (bench/push_bench.cpp);
- library: the public library's TransformInto on the whole input at once
  (at most 256 MiB), from build/bench/skelvane_memory_bench, when the main
  build has it;
- cat of the same file to /dev/null and into a file;
- where a whole run's time goes, the best and the median run, in Chromium
  and with --firefox in Firefox (vector build): the output's opening, the
  worker waiting for its reads, copying slices into the module, the module,
  the writes, the rest (messages, the end), and the download.
BENCH_RUNS rounds (default 3) of each; nothing is checked but that each
download complete has the run's bytes.
"""
import argparse
import gzip
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SITE = os.path.join(ROOT, "build", "web")
SLICE = 4 << 20  # as the page's runs
CASES = [(12, 16), (3, 8)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_tree(root):
    """The pids under `root`, with their command lines."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        children.setdefault(parent, []).append((int(entry), command))
    found, todo = [], [root]
    while todo:
        for pid, command in children.get(todo.pop(), []):
            found.append((pid, command))
            todo.append(pid)
    return found


def resident_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


class MemoryWatch:
    """Samples the resident memory of the browser's processes every 20 ms:
    the largest renderer (the page's) and the browser process itself."""

    def __init__(self, driver_pid):
        self.driver_pid = driver_pid
        self.peak_page = self.peak_browser = 0.0
        self.running = False

    def __enter__(self):
        self.peak_page = self.peak_browser = 0.0
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()

    def sample(self):
        while self.running:
            tree = process_tree(self.driver_pid)
            for pid, command in tree:
                rss = resident_mib(pid)
                if "--type=renderer" in command:
                    self.peak_page = max(self.peak_page, rss)
                elif "--type=" not in command and "chrom" in command:
                    self.peak_browser = max(self.peak_browser, rss)
            time.sleep(0.02)


def native_bench(work):
    binary = os.path.join(work, "push_bench")
    engine = [os.path.join(ROOT, "build", "engine", f"libskelvane_{room}.a")
              for room in ("run", "compute")]
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", ROOT,
                    os.path.join(ROOT, "bench", "push_bench.cpp"), *engine, "-o", binary],
                   check=True)
    return binary


def library_rates(size_mib, runs):
    """MB/s of input of TransformInto per case, from the library's benchmark."""
    binary = os.path.join(ROOT, "build", "bench", "skelvane_memory_bench")
    if not os.access(binary, os.X_OK):
        return {}
    out = subprocess.run([binary, "--size-mib", str(size_mib), "--runs", str(runs)],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[1] == "->" and parts[3] == "TransformInto":
            rates[(int(parts[0]), int(parts[2]))] = float(parts[5]) * 1000
    return rates


def open_page(driver, address):
    driver.get("about:blank")
    driver.get(address)
    while not driver.execute_script("return document.body.classList.contains('ready')"):
        time.sleep(0.05)


def breakdown(page_runs, complete):
    """A whole run's parts in seconds from the page's figures and the time
    (since the epoch) at which the download was complete on disk."""
    spent = page_runs["spent"] or {}
    ran = (page_runs["ended"] - page_runs["opened"]) / 1000
    parts = {"open": (page_runs["opened"] - page_runs["clicked"]) / 1000}
    for part in ("read", "copy", "transform", "write"):
        parts[part] = spent.get(part, 0.0)
    # The worker's messages, the progress bar and the end's steps.
    parts["rest"] = ran - sum(spent.get(p, 0.0) for p in ("read", "copy", "transform", "write"))
    parts["download"] = complete - page_runs["ended"] / 1000
    parts["whole"] = complete - page_runs["clicked"] / 1000
    return parts


def chromium_run(driver, downloads, out_name):
    """One whole run from the click on Manipulate to its download complete
    in the downloads folder: its breakdown."""
    edit = driver.find_element(By.ID, "c1001")
    edit.clear()
    edit.send_keys(out_name)
    target = os.path.join(downloads, out_name)
    before = driver.execute_script("return SkelvanePage.state().runs.finished")
    driver.find_element(By.ID, "c1028").click()
    waited = time.time()
    # Chromium writes a download under another name and renames it whole.
    while not os.path.exists(target):
        time.sleep(0.002)
        if time.time() - waited > 300:
            sys.exit("the run did not end: " + str(driver.execute_script(
                "const s = SkelvanePage.state(); return [s.busy, "
                "s.progress.slice(-3), SkelvanePage.warnings()]")))
    complete = time.time()
    while driver.execute_script("return SkelvanePage.state().runs.finished") == before:
        time.sleep(0.01)
    figures = driver.execute_script("return SkelvanePage.state().runs")
    # A run measured whole only: the file complete has the run's bytes.
    if os.path.getsize(target) != figures["bytes"]:
        sys.exit(f"the download has {os.path.getsize(target)} bytes, the run wrote "
                 f"{figures['bytes']}")
    parts = breakdown(figures, complete)
    os.remove(target)
    return parts


def cat_rates(path, out_dir, runs):
    """MB/s of `cat FILE >/dev/null` and `cat FILE >COPY`, the best of `runs`."""
    size = os.path.getsize(path)
    rates = {}
    for label, target in (("cat", os.devnull), ("cat >file", os.path.join(out_dir, "copy.bin"))):
        best = float("inf")
        for _ in range(runs):
            with open(target, "wb") as out:
                start = time.time()
                subprocess.run(["cat", path], stdout=out, check=True)
                best = min(best, time.time() - start)
        rates[label] = size / best / 1e6
    os.remove(os.path.join(out_dir, "copy.bin"))
    return rates


PARTS = ("open", "read", "copy", "transform", "write", "rest", "download", "whole")


def print_breakdown(label, runs, size):
    """The best and the median run's parts, and their whole MB/s."""
    ordered = sorted(runs, key=lambda r: r["whole"])
    for which, run in (("best", ordered[0]), ("median", ordered[len(ordered) // 2])):
        cells = " ".join(f"{run[p]:>6.3f}" for p in PARTS)
        print(f"{label:>24} {which:>6} {cells} {size / run['whole'] / 1e6:>7.0f}", flush=True)


def print_table_head():
    print("Where a whole run's time goes, in seconds (open: click to the output opened; "
          "read: the worker waiting for reads; copy: slices into the module; transform: "
          "the module; write: its output to the page's storage; rest: messages and the end; "
          "download: the run's end to the download complete on disk):")
    print(f"{'':>24} {'':>6} " + " ".join(f"{p:>6}" for p in PARTS) + "    MB/s")


def firefox_runs(site, input_path, n, m, runs):
    """Whole runs in Firefox (bench/web_bench_firefox.js, puppeteer-core from
    tests/web/firefox/node_modules): their breakdowns."""
    out = subprocess.run(["node", os.path.join(ROOT, "bench", "web_bench_firefox.js"), site,
                          input_path, str(n), str(m), str(runs)],
                         check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        if line.startswith("{"):
            record = json.loads(line)
            found.append(breakdown(record["runs"], record["complete"] / 1000))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=int(os.environ.get("BENCH_SIZE_MIB", 64)))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 3)))
    parser.add_argument("--site", default=SITE)
    parser.add_argument("--cases", default="12:16,3:8",
                        help="N:M read and write widths, comma-separated (default 12:16,3:8)")
    parser.add_argument("--builds", default="simd,portable",
                        help="the module builds to run (default simd,portable)")
    parser.add_argument("--firefox", action="store_true",
                        help="whole runs in Firefox too (npm ci in tests/web/firefox first)")
    args = parser.parse_args()
    size = args.size_mib << 20
    global CASES
    CASES = [tuple(int(w) for w in case.split(":")) for case in args.cases.split(",")]
    site = args.site
    page_js = open(os.path.join(site, "page.js"), "rb").read()
    builds = []
    for name, query in [("skelvane-simd", "?module=simd"), ("skelvane", "?module=portable")]:
        if query.split("=")[1] not in args.builds.split(","):
            continue
        if not os.path.exists(os.path.join(site, name + ".wasm")):
            continue
        builds.append((name, query))
        module = b"".join(open(os.path.join(site, name + suffix), "rb").read()
                          for suffix in (".js", ".wasm"))
        print(f"size: {name}.wasm + {name}.js {len(module)} bytes, "
              f"{len(gzip.compress(module, 9))} bytes with gzip -9; "
              f"with page.js {len(gzip.compress(module + page_js, 9))} bytes")

    work = tempfile.mkdtemp(prefix="skelvane-web-bench-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", site, str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = None
    try:
        native = native_bench(work)
        time.sleep(0.5)
        driver = webdriver.Chrome(options=options, service=Service(
            shutil.which("chromedriver") or "/usr/bin/chromedriver"))
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": downloads})
        driver.set_script_timeout(600)
        input_path = os.path.join(work, "input.bin")
        with open(input_path, "wb") as f:
            for _ in range(size >> 20):
                f.write(os.urandom(1 << 20))
        library = library_rates(min(args.size_mib, 256), args.runs)
        natives = {}
        for n, m in CASES:
            natives[(n, m)] = float(subprocess.run(
                [native, str(min(args.size_mib, 1024)), str(SLICE), str(n), str(m),
                 str(args.runs)], check=True, capture_output=True, text=True).stdout.split()[0])
        engine_mib = min(args.size_mib, 256)
        print(f"{args.size_mib} MiB of input (page, engine: {engine_mib} MiB), slices of "
              f"{SLICE >> 20} MiB, best of {args.runs}:")
        print(f"{'build':>14} {'case':>8} {'page, engine':>13} {'page, run':>10} "
              f"{'peak MiB page':>14} {'browser':>8} {'native':>8} {'library':>8}   MB/s of input")
        all_results = {}
        for name, query in builds:
            results = {}
            for n, m in CASES:
                # The case through the address's fragment, as a user's link
                # would set it.
                open_page(driver, f"http://127.0.0.1:{port}/{query}#r={n}&w={m}")
                driver.find_element(By.ID, "splash").click()
                driver.find_element(By.ID, "file-picker").send_keys(input_path)
                runs = []
                with MemoryWatch(driver.service.process.pid) as memory:
                    for r in range(args.runs):
                        runs.append(chromium_run(driver, downloads, f"out-{n}-{m}-{r}.bin"))
                results[(n, m)] = (runs, memory.peak_page, memory.peak_browser)
            all_results[name] = results
        # The module's transform alone last, each build in a page of its
        # own: its buffer stays in the page's memory.
        for name, query in builds:
            driver.get(f"http://127.0.0.1:{port}/{query}")
            while not driver.execute_script("return document.body.classList.contains('ready')"):
                time.sleep(0.05)
            results = all_results[name]
            for n, m in CASES:
                engine_seconds = driver.execute_async_script("""
                    const [size, slice, n, m, runs, done] = arguments;
                    const M = SkelvanePage.module ? SkelvanePage.module() : Module;
                    const data = M._malloc(size) >>> 0;
                    for (let at = 0; at < size; at += 65536)
                      crypto.getRandomValues(
                          M.HEAPU8.subarray(data + at, data + Math.min(size, at + 65536)));
                    let best = Infinity;
                    for (let r = 0; r < runs; ++r) {
                      const start = performance.now();
                      M._skv_bench_transform(data, size, slice, n, m);
                      best = Math.min(best, (performance.now() - start) / 1000);
                    }
                    M._free(data);
                    done(best);""", engine_mib << 20, SLICE, n, m, args.runs)
                runs, peak_page, peak_browser = results[(n, m)]
                run_seconds = min(r["whole"] for r in runs)
                native_size = min(args.size_mib, 1024) << 20
                rate = lambda s, bytes_=size: f"{bytes_ / s / 1e6:.0f}"
                lib = f"{library[(n, m)]:.0f}" if (n, m) in library else "-"
                print(f"{name:>14} {f'{n} -> {m}':>8} {rate(engine_seconds, engine_mib << 20):>13} "
                      f"{rate(run_seconds):>10} {peak_page:>14.0f} "
                      f"{peak_browser:>8.0f} {rate(natives[(n, m)], native_size):>8} "
                      f"{lib:>8}", flush=True)
        cats = cat_rates(input_path, work, args.runs)
        print(f"cat of the same file: {cats['cat']:.0f} MB/s to /dev/null, "
              f"{cats['cat >file']:.0f} MB/s into a file")
        print_table_head()
        for name, _ in builds:
            for n, m in CASES:
                print_breakdown(f"chromium {name} {n} -> {m}", all_results[name][(n, m)][0], size)
        if args.firefox:
            for n, m in CASES:
                print_breakdown(f"firefox skelvane-simd {n} -> {m}",
                                firefox_runs(site, input_path, n, m, args.runs), size)
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
