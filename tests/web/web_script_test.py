#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/web.sh on a port it cannot have: it says so and how to choose
another (WEB_PORT) and exits with 1, before it builds or prints an address;
the server it runs (scripts/web_serve.py) does the same when the port is
taken between the check and the serving, and with WEB_PORT=0 takes a free
port and prints that address.

    web_script_test.py SITE_DIR   (a built page: build/web)
"""
import os
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WEB_SH = os.path.join(ROOT, "scripts", "web.sh")
SERVE = os.path.join(ROOT, "scripts", "web_serve.py")
SITE = None


class HeldPort:
    """A port of 127.0.0.1 that another program listens on."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen()
        return self.socket.getsockname()[1]

    def __exit__(self, *exc):
        self.socket.close()


def run(command, port, timeout=120):
    env = dict(os.environ, WEB_PORT=str(port))
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)


class WebScriptTest(unittest.TestCase):
    def assert_refused(self, result, port):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(f"port {port} on 127.0.0.1 is taken", result.stderr)
        self.assertIn("WEB_PORT=", result.stderr)
        self.assertIn("WEB_PORT=0", result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertNotIn("http://", result.stdout + result.stderr)

    def test_web_sh_on_a_taken_port_says_so_before_the_build(self):
        with HeldPort() as port:
            result = run(["bash", WEB_SH], port)
        self.assert_refused(result, port)
        # Refused before the build: nothing of Emscripten's ran.
        self.assertNotIn("web page: Emscripten build", result.stdout)

    def test_the_server_on_a_port_taken_after_the_check(self):
        with HeldPort() as port:
            result = run([sys.executable, SERVE, str(port), SITE], port)
        self.assert_refused(result, port)

    def test_a_port_that_is_no_number(self):
        for port in ["http", "-1", "65536", ""]:
            result = run([sys.executable, SERVE, "--check", port], port)
            self.assertEqual(result.returncode, 2, (port, result.stderr))
            self.assertIn("is no port", result.stderr)
            self.assertNotIn("Traceback", result.stderr)

    def test_port_zero_serves_on_a_free_port_and_prints_it(self):
        server = subprocess.Popen([sys.executable, SERVE, "0", SITE],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = server.stdout.readline()
            self.assertRegex(line, r"^open http://127\.0\.0\.1:[1-9][0-9]*/ ")
            address = line.split()[1]
            self.assertNotEqual(address, "http://127.0.0.1:0/")
            with urllib.request.urlopen(address + "index.html", timeout=10) as response:
                self.assertEqual(response.status, 200)
                self.assertIn(b'<script type="module" src="start.js">', response.read())
            # A module of the page, with a type the browser runs as one.
            with urllib.request.urlopen(address + "page.js", timeout=10) as response:
                self.assertRegex(response.headers["Content-Type"], r"javascript")
        finally:
            server.terminate()
            server.wait(timeout=10)
            server.stdout.close()

    def test_a_free_port_is_served_once_the_other_program_lets_it_go(self):
        with HeldPort() as port:
            self.assertEqual(run([sys.executable, SERVE, "--check", str(port)], port).returncode, 1)
        # The same port, let go: the check passes (as the server's own bind would).
        deadline = time.time() + 10
        while True:
            result = run([sys.executable, SERVE, "--check", str(port)], port)
            if result.returncode == 0 or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = sys.argv.pop(1)
    unittest.main(verbosity=2)
