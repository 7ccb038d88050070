#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page's size and speed: the module and its script compressed, and
the transform's rate inside the page, beside the same engine's rate natively.

    bash scripts/web.sh --build-only && /usr/bin/python3 bench/web_bench.py [--size-mib N]

Needs the main build (build/, for the engine's library) and build/web/.
For 12 -> 16 and 3 -> 8 on SIZE MiB of random bytes (default 64, or
BENCH_SIZE_MIB) it prints, in MB/s of input (1e6 bytes a second):
- page, engine: the module's transform of bytes already in its memory,
  pushed in 4 MiB slices (the engine's streaming transform alone);
- page, run: a whole run in the page, from "Manipulate" to the download:
  the file read in slices, each copied into the module, transformed, its
  output copied out, the download made;
- native: the same streaming transform in the same slices, compiled with
  g++ -O2 against the main build's engine library (bench/push_bench.cpp);
- library: the public library's TransformInto on the whole input at once,
  from build/bench/skelvane_memory_bench, when the main build has it.
The best of BENCH_RUNS rounds (default 3) counts; nothing is checked.
"""
import argparse
import gzip
import os
import shutil
import socket
import subprocess
import sys
import tempfile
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


def native_bench(work):
    binary = os.path.join(work, "push_bench")
    engine = os.path.join(ROOT, "build", "engine", "libskelvane_engine.a")
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", ROOT,
                    os.path.join(ROOT, "bench", "push_bench.cpp"), engine, "-o", binary],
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=int(os.environ.get("BENCH_SIZE_MIB", 64)))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 3)))
    args = parser.parse_args()
    size = args.size_mib << 20

    module = b"".join(open(os.path.join(SITE, f), "rb").read()
                      for f in ("skelvane.js", "skelvane.wasm"))
    page_js = open(os.path.join(SITE, "page.js"), "rb").read()
    print(f"size: skelvane.wasm + skelvane.js {len(module)} bytes, "
          f"{len(gzip.compress(module, 9))} bytes with gzip -9; "
          f"with page.js {len(gzip.compress(module + page_js, 9))} bytes")

    work = tempfile.mkdtemp(prefix="skelvane-web-bench-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", SITE, str(port)],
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
        driver.get(f"http://127.0.0.1:{port}/")
        while not driver.execute_script("return document.body.classList.contains('ready')"):
            time.sleep(0.05)
        driver.find_element(By.ID, "splash").click()
        input_path = os.path.join(work, "input.bin")
        with open(input_path, "wb") as f:
            f.write(os.urandom(size))
        driver.find_element(By.ID, "file-picker").send_keys(input_path)

        library = library_rates(args.size_mib, args.runs)
        print(f"{args.size_mib} MiB of input, slices of {SLICE >> 20} MiB, best of {args.runs}:")
        print(f"{'case':>8} {'page, engine':>14} {'page, run':>11} {'native':>10} {'library':>10}"
              "   MB/s of input")
        for n, m in CASES:
            engine_seconds = driver.execute_async_script("""
                const [size, slice, n, m, runs, done] = arguments;
                const M = Module;
                const data = M._malloc(size);
                for (let at = 0; at < size; at += 65536)
                  crypto.getRandomValues(M.HEAPU8.subarray(data + at, data + Math.min(size, at + 65536)));
                let best = Infinity;
                for (let r = 0; r < runs; ++r) {
                  const start = performance.now();
                  M._skv_bench_transform(data, size, slice, n, m);
                  best = Math.min(best, (performance.now() - start) / 1000);
                }
                M._free(data);
                done(best);""", size, SLICE, n, m, args.runs)

            driver.find_element(By.ID, "c1012").clear()
            driver.find_element(By.ID, "c1012").send_keys(str(n))
            driver.find_element(By.ID, {8: "c1023", 16: "c1024", 32: "c1026"}[m]).click()
            run_seconds = float("inf")
            for r in range(args.runs):
                name = f"out-{n}-{m}-{r}.bin"
                edit = driver.find_element(By.ID, "c1001")
                edit.clear()
                edit.send_keys(name)
                before = driver.execute_script("return SkelvanePage.state().runs.finished")
                driver.find_element(By.ID, "c1028").click()
                while driver.execute_script("return SkelvanePage.state().runs.finished") == before:
                    time.sleep(0.01)
                run_seconds = min(run_seconds, driver.execute_script(
                    "return SkelvanePage.state().runs.seconds"))
                target = os.path.join(downloads, name)
                for _ in range(600):
                    if os.path.exists(target) and not os.path.exists(target + ".crdownload"):
                        break
                    time.sleep(0.1)
                if os.path.exists(target):
                    os.remove(target)

            seconds = float(subprocess.run([native, str(args.size_mib), str(SLICE), str(n), str(m),
                                            str(args.runs)], check=True, capture_output=True,
                                           text=True).stdout.split()[0])
            rate = lambda s: f"{size / s / 1e6:.0f}"
            lib = f"{library[(n, m)]:.0f}" if (n, m) in library else "-"
            print(f"{f'{n} -> {m}':>8} {rate(engine_seconds):>14} {rate(run_seconds):>11} "
                  f"{rate(seconds):>10} {lib:>10}")
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
