#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page in a real browser: headless Chromium driven by Selenium.

Usage: web_test.py SITE_DIR TEST_SITE_DIR QUORRIL_CLI

One browser session runs every test; the page (SITE_DIR) and the test page
of the form operations (TEST_SITE_DIR) are served by a static server on
127.0.0.1 that the test starts itself. Runs are checked byte for byte
against the command-line program's output.
"""

import base64
import json
import os
import random
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SITE = TEST_SITE = CLI = None
SERVER = BROWSER = None
PORT = 0
WORK = DOWNLOADS = None

# Control ids of the main window.
INPUT_PATH, OUTPUT_PATH = 1000, 1001
OP_AND, OP_OR, OP_XOR = 1007, 1010, 1011
MASK_ONES, MASK_ZEROS = 1008, 1072
BROWSE_INPUT, BROWSE_OUTPUT = 1009, 1021
READ_BITS, READ_8, READ_16, READ_32 = 1012, 1013, 1014, 1025
PRE, POST, PAD_ZEROS, PAD_ONES, SLIDER = 1015, 1016, 1017, 1018, 1019
WRITE_BITS, WRITE_8, WRITE_16, WRITE_32 = 1022, 1023, 1024, 1026
PROGRESS, MANIPULATE, ABOUT, HELP, PROGRESS_LABEL, PREVIEW = 1027, 1028, 1029, 1030, 1031, 1032
MASK_FIRST = 1037

# The Tab order of the starting window: the enabled controls with a tab stop.
TAB_ORDER = ([INPUT_PATH, BROWSE_INPUT, READ_BITS, READ_8, READ_16, READ_32]
             + [MASK_FIRST + i for i in range(16)]
             + [MASK_ZEROS, MASK_ONES, OP_AND, OP_OR, OP_XOR, PRE, POST, PAD_ZEROS, PAD_ONES,
                OUTPUT_PATH, BROWSE_OUTPUT, WRITE_8, WRITE_16, WRITE_32, HELP, ABOUT,
                MANIPULATE])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1000,900",
                 "--user-data-dir=" + os.path.join(WORK, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": DOWNLOADS,
        "download.prompt_for_download": False,
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(options=options,
                              service=Service(shutil.which("chromedriver") or
                                              "/usr/bin/chromedriver"))
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": DOWNLOADS})
    return driver


def start_server():
    global SERVER
    SERVER = subprocess.Popen(
        [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
         os.path.join(WORK, "served"), str(PORT)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", PORT), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.05)


def stop_server():
    SERVER.terminate()
    SERVER.wait()


def setUpModule():
    global BROWSER, PORT, WORK, DOWNLOADS
    WORK = tempfile.mkdtemp(prefix="skelvane-web-")
    DOWNLOADS = os.path.join(WORK, "downloads")
    os.makedirs(DOWNLOADS)
    PORT = free_port()
    served = os.path.join(WORK, "served")
    os.makedirs(served)
    os.symlink(os.path.abspath(SITE), os.path.join(served, "web"))
    os.symlink(os.path.abspath(TEST_SITE), os.path.join(served, "web-tests"))
    start_server()
    BROWSER = start_browser()


def tearDownModule():
    if BROWSER is not None:
        BROWSER.quit()
    if SERVER is not None:
        stop_server()
    shutil.rmtree(WORK, ignore_errors=True)


def url():
    return f"http://127.0.0.1:{PORT}/web/"


def network_requests():
    """The requests the browser sent since the last call."""
    requests = []
    for entry in BROWSER.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            requests.append(message["params"]["request"]["url"])
    return requests


def cli(*args):
    return subprocess.run([CLI, *args], check=True, capture_output=True).stdout


class Page:
    """Helpers on the page in the browser."""

    @staticmethod
    def load():
        BROWSER.get(url())
        Page.wait(lambda: BROWSER.execute_script(
            "return document.body.classList.contains('ready')"))

    @staticmethod
    def wait(condition, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.02)
        raise AssertionError("timed out")

    @staticmethod
    def el(id_):
        return BROWSER.find_element(By.ID, f"c{id_}")

    @staticmethod
    def text(id_):
        return BROWSER.execute_script(
            "return SkelvanePage.getText(arguments[0])", id_)

    @staticmethod
    def checked(id_):
        return Page.el(id_).is_selected()

    @staticmethod
    def enabled(id_):
        return not BROWSER.execute_script(
            "return document.getElementById('c' + arguments[0]).classList.contains('disabled')",
            id_)

    @staticmethod
    def slider():
        data = BROWSER.execute_script(
            "const d = document.getElementById('c1019').dataset; return [d.min, d.max, d.pos]")
        return tuple(int(v) for v in data)

    @staticmethod
    def state():
        return BROWSER.execute_script("return SkelvanePage.state()")

    @staticmethod
    def end_splash():
        if Page.state()["modal"] == "splash":
            BROWSER.find_element(By.ID, "splash").click()
        Page.wait(lambda: Page.state()["modal"] is None)

    @staticmethod
    def click(id_):
        Page.el(id_).click()

    @staticmethod
    def type_into(id_, text, leave=True):
        edit = Page.el(id_)
        edit.click()
        edit.send_keys(Keys.CONTROL, "a")
        edit.send_keys(Keys.DELETE)
        edit.send_keys(text)
        if leave:
            edit.send_keys(Keys.TAB)

    @staticmethod
    def focused_id():
        return BROWSER.execute_script(
            "const e = document.activeElement; return e && e.dataset.id ? Number(e.dataset.id) : -1")

    @staticmethod
    def mask_boxes():
        return BROWSER.execute_script("""
            const out = [];
            for (let i = 0; i < 32; ++i) {
              const e = document.getElementById('c' + (1037 + i));
              out.push([e.checked, !e.disabled]);
            }
            return out;""")

    @staticmethod
    def choose_input(path):
        BROWSER.find_element(By.ID, "file-picker").send_keys(path)
        name = os.path.basename(path)
        Page.wait(lambda: Page.text(INPUT_PATH) == name)

    @staticmethod
    def warning():
        if Page.state()["modal"] != "warning":
            return None
        return (BROWSER.find_element(By.ID, "warning-caption").text,
                BROWSER.execute_script("return document.getElementById('warning-text').textContent"))

    @staticmethod
    def dismiss_warning():
        BROWSER.find_element(By.ID, "warning-ok").click()
        Page.wait(lambda: Page.state()["modal"] is None)

    @staticmethod
    def run_and_download(name):
        target = os.path.join(DOWNLOADS, name)
        if os.path.exists(target):
            os.remove(target)
        before = Page.state()["runs"]["finished"]
        Page.click(MANIPULATE)
        Page.wait(lambda: Page.state()["runs"]["finished"] > before, timeout=120)
        Page.wait(lambda: os.path.exists(target) and not os.path.exists(target + ".crdownload"))
        # The file is complete once its size stops changing.
        size = -1
        while size != os.path.getsize(target):
            size = os.path.getsize(target)
            time.sleep(0.1)
        with open(target, "rb") as f:
            return f.read()


def write_file(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class WebPageTest(unittest.TestCase):
    def setUp(self):
        Page.load()
        Page.end_splash()

    def test_splash_shows_on_load_and_a_click_ends_it(self):
        Page.load()
        self.assertEqual(Page.state()["modal"], "splash")
        self.assertTrue(BROWSER.execute_script(
            "const i = document.querySelector('#splash img');"
            "return i.complete && i.naturalWidth === 500 && i.naturalHeight === 200"))
        # The press alone does not end it; the release does.
        splash = BROWSER.find_element(By.ID, "splash")
        ActionChains(BROWSER).move_to_element(splash).click_and_hold().perform()
        self.assertEqual(Page.state()["modal"], "splash")
        ActionChains(BROWSER).release().perform()
        Page.wait(lambda: Page.state()["modal"] is None)

    def test_starting_state(self):
        # After the splash, the focus is on the first control that takes it.
        self.assertEqual(Page.focused_id(), INPUT_PATH)
        self.assertEqual(BROWSER.find_element(By.ID, "window-caption").text, "Skelvane  -  v1.0")
        self.assertEqual([Page.text(i) for i in (READ_BITS, WRITE_BITS, PRE, POST)],
                         ["16", "16", "0", "0"])
        self.assertEqual([Page.checked(i) for i in (OP_AND, OP_OR, OP_XOR, PAD_ZEROS, PAD_ONES)],
                         [True, False, False, True, False])
        self.assertEqual(Page.mask_boxes(), [[True, i < 16] for i in range(32)])
        self.assertEqual(Page.text(PREVIEW), " ".join(["X"] * 16))
        self.assertEqual(Page.slider(), (0, 0, 0))
        self.assertFalse(Page.enabled(PROGRESS))
        self.assertFalse(Page.enabled(PROGRESS_LABEL))
        self.assertIsNotNone(Page.el(WRITE_BITS).get_attribute("readonly"))
        # Captions with their access keys underlined.
        for id_, caption, key in [(MANIPULATE, "Manipulate", "M"), (HELP, "Help", "H"),
                                  (MASK_ZEROS, "Reset mask to all 0's", "0"),
                                  (1073, "Mask is a logical:", "k")]:
            self.assertEqual(Page.el(id_).text, caption)
            self.assertEqual(Page.el(id_).find_element(By.TAG_NAME, "u").text, key)
        self.assertEqual(Page.el(MANIPULATE).get_attribute("aria-keyshortcuts"), "Alt+M")
        # Tab goes through the tab stops in the records' order and wraps.
        Page.el(INPUT_PATH).click()
        seen = [Page.focused_id()]
        for _ in TAB_ORDER:
            ActionChains(BROWSER).send_keys(Keys.TAB).perform()
            seen.append(Page.focused_id())
        self.assertEqual(seen, TAB_ORDER + [INPUT_PATH])
        ActionChains(BROWSER).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(Page.focused_id(), MANIPULATE)

    def test_radio_groups_arrow_keys_and_access_keys(self):
        Page.click(OP_OR)
        self.assertEqual([Page.checked(i) for i in (OP_AND, OP_OR, OP_XOR, PAD_ZEROS)],
                         [False, True, False, True])
        ActionChains(BROWSER).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(Page.focused_id(), OP_XOR)
        self.assertEqual([Page.checked(i) for i in (OP_AND, OP_OR, OP_XOR)], [False, False, True])
        Page.click(PAD_ONES)
        self.assertEqual([Page.checked(i) for i in (PAD_ZEROS, PAD_ONES, OP_XOR)],
                         [False, True, True])
        # M is shared by "Bit mask:" and "Manipulate": it only moves the
        # focus, to the next of the two after the focus.
        alt = lambda key: ActionChains(BROWSER).key_down(Keys.ALT).send_keys(key).key_up(
            Keys.ALT).perform()
        alt("m")
        self.assertEqual(Page.focused_id(), MANIPULATE)
        alt("m")
        self.assertEqual(Page.focused_id(), MASK_FIRST)
        self.assertEqual(Page.state()["runs"]["finished"], 0)
        self.assertIsNone(Page.warning())
        alt("p")
        self.assertEqual(Page.focused_id(), PRE)
        alt("a")
        Page.wait(lambda: Page.state()["modal"] == "help")
        self.assertEqual(BROWSER.find_element(By.ID, "help-tab-2").get_attribute("aria-selected"),
                         "true")

    def test_form_rules(self):
        # Read width 8: padding total 8, all of it before the group.
        Page.click(READ_8)
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("8", "0"))
        self.assertEqual(Page.slider(), (0, 8, 8))
        self.assertEqual(Page.text(PREVIEW), "0 0 0 0 0 0 0 0 X X X X X X X X")
        self.assertEqual([e for _, e in Page.mask_boxes()], [i < 8 for i in range(32)])
        # Pre-padding 3: post-padding 5, the slider stays.
        Page.type_into(PRE, "3")
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("3", "5"))
        self.assertEqual(Page.slider(), (0, 8, 8))
        self.assertEqual(Page.text(PREVIEW), "0 0 0 X X X X X X X X 0 0 0 0 0")
        # The slider's left arrow: position 7, pre-padding 7, post-padding 1.
        arrow = BROWSER.find_element(By.CSS_SELECTOR, "#c1019 .arrow.left")
        arrow.click()
        self.assertEqual(Page.slider(), (0, 8, 7))
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("7", "1"))
        self.assertEqual(Page.text(PREVIEW), "0 0 0 0 0 0 0 X X X X X X X X 0")
        # The thumb dragged to the left end, then a page step right.
        thumb = BROWSER.find_element(By.CSS_SELECTOR, "#c1019 .thumb")
        ActionChains(BROWSER).drag_and_drop_by_offset(thumb, -400, 0).perform()
        self.assertEqual(Page.slider(), (0, 8, 0))
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("0", "8"))
        track = BROWSER.find_element(By.CSS_SELECTOR, "#c1019 .track")
        ActionChains(BROWSER).move_to_element_with_offset(track, 100, 0).click().perform()
        self.assertEqual(Page.slider(), (0, 8, 4))
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("4", "4"))
        for _ in range(3):
            BROWSER.find_element(By.CSS_SELECTOR, "#c1019 .arrow.left").click()
        self.assertEqual(Page.slider(), (0, 8, 1))
        # The slider takes no focus: a typed padding waits for its edit's rule.
        Page.type_into(POST, "6", leave=False)
        BROWSER.find_element(By.CSS_SELECTOR, "#c1019 .arrow.right").click()
        self.assertEqual(Page.focused_id(), POST)
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("2", "6"))
        # 1's padding, and a typed width above 32 or 0 corrected on leaving.
        Page.click(PAD_ONES)
        self.assertEqual(Page.text(PREVIEW), "1 1 X X X X X X X X 1 1 1 1 1 1")
        for typed, kept in [("40", "32"), ("0", "1"), ("007", "007")]:
            Page.type_into(READ_BITS, typed)
            self.assertEqual(Page.text(READ_BITS), kept)
        # Typing admits digits alone.
        Page.type_into(READ_BITS, "1x2")
        self.assertEqual(Page.text(READ_BITS), "12")
        # 12 into 8: the four most significant bits are lost.
        Page.click(WRITE_8)
        self.assertEqual(Page.text(PREVIEW), "x x x x X X X X X X X X")
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("0", "0"))
        self.assertEqual(Page.slider(), (0, 0, 0))
        self.assertEqual([e for _, e in Page.mask_boxes()], [4 <= i < 12 for i in range(32)])
        # Write 32 with read 1: padding total 31.
        Page.type_into(READ_BITS, "1")
        Page.click(WRITE_32)
        self.assertEqual((Page.text(PRE), Page.text(POST)), ("31", "0"))

    def test_mask_reset_buttons(self):
        Page.click(READ_8)
        Page.click(MASK_ZEROS)
        self.assertEqual(Page.mask_boxes(), [[False, i < 8] for i in range(32)])
        Page.click(READ_16)
        self.assertEqual(Page.mask_boxes(), [[False, i < 16] for i in range(32)])
        Page.click(MASK_FIRST + 3)
        self.assertTrue(Page.checked(MASK_FIRST + 3))
        Page.click(MASK_ONES)
        self.assertEqual(Page.mask_boxes(), [[True, i < 16] for i in range(32)])

    def test_help_tabs(self):
        Page.click(HELP)
        Page.wait(lambda: Page.state()["modal"] == "help")
        self.assertEqual(BROWSER.find_element(By.ID, "help-caption").text,
                         "The Incredible-Homemade-Help System...")
        tabs = [BROWSER.find_element(By.ID, f"help-tab-{i}") for i in range(3)]
        self.assertEqual([t.text for t in tabs], ["Input/Output", "Masking and Padding", "About"])
        self.assertEqual([t.get_attribute("aria-selected") for t in tabs],
                         ["true", "false", "false"])
        text = BROWSER.find_element(By.ID, "help-text")
        body = lambda: BROWSER.execute_script(
            "return document.getElementById('help-text').textContent")
        self.assertTrue(body().startswith("Input File:\n\tThe input file is read 'n' bits"))
        self.assertNotIn("centred", text.get_attribute("class"))
        tabs[2].click()
        self.assertIn("Skelvane  (v1.0)", body())
        self.assertIn("centred", text.get_attribute("class"))
        ActionChains(BROWSER).send_keys(Keys.ARROW_LEFT).perform()
        self.assertTrue(body().startswith("Masking:\n\tThe bit mask allows"))
        self.assertNotIn("centred", text.get_attribute("class"))
        ActionChains(BROWSER).send_keys(Keys.ESCAPE).perform()
        Page.wait(lambda: Page.state()["modal"] is None)
        # About opens on its own page, whatever page was shown last.
        Page.click(ABOUT)
        Page.wait(lambda: Page.state()["modal"] == "help")
        self.assertEqual(tabs[2].get_attribute("aria-selected"), "true")
        BROWSER.find_element(By.ID, "help-close").click()
        Page.wait(lambda: Page.state()["modal"] is None)
        Page.click(HELP)
        self.assertEqual(tabs[0].get_attribute("aria-selected"), "true")

    def test_peek_panel_follows_the_settings(self):
        data = bytes.fromhex("abcdef123456789a") + bytes(range(40))
        path = write_file("peek.bin", data)
        panel = lambda: BROWSER.find_element(By.ID, "peek-lines").text
        self.assertIn("Choose an input file", panel())
        Page.choose_input(path)

        def expect(*args):
            lines = cli("--peek", "8", *args, path).decode().splitlines()[1:]
            Page.wait(lambda: panel() == "\n".join(lines))

        expect("-r", "16", "-w", "16")
        Page.type_into(READ_BITS, "12")
        expect("-r", "12", "-w", "16", "--pre", "4")
        Page.click(PAD_ONES)
        Page.click(OP_XOR)
        Page.click(MASK_FIRST)
        expect("-r", "12", "-w", "16", "--pre", "4", "-p", "1", "-o", "xor", "-m", "011111111111")
        Page.click(WRITE_8)
        expect("-r", "12", "-w", "8", "-p", "1", "-o", "xor", "-m", "011111111111")
        # A width being typed shows before the edit is left.
        Page.type_into(READ_BITS, "3", leave=False)
        expect("-r", "3", "-w", "8", "--pre", "5", "--post", "0", "-p", "1", "-o", "xor",
               "-m", "011")
        # A file dropped onto the page is the input too.
        BROWSER.execute_script("""
            const t = new DataTransfer();
            t.items.add(new File([new Uint8Array([0xff])], 'dropped.bin'));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}));
        """)
        Page.wait(lambda: Page.text(INPUT_PATH) == "dropped.bin")
        dropped = write_file("dropped.bin", b"\xff")
        lines = cli("--peek", "8", "-r", "3", "-w", "8", "--pre", "5", "-p", "1", "-o", "xor",
                    "-m", "011", dropped).decode().splitlines()[1:]
        Page.wait(lambda: panel() == "\n".join(lines))
        self.assertIn("past the end from bit 8", panel())

    def test_whole_run_matches_the_command_line(self):
        rng = random.Random(15)
        # Two slices and a part, so that groups cross the slices' edges.
        data = rng.randbytes(2 * Page.state()["sliceBytes"] + 5)
        path = write_file("input.bin", data)
        Page.choose_input(path)
        Page.type_into(READ_BITS, "12")
        Page.type_into(PRE, "1")
        Page.click(PAD_ONES)
        Page.click(OP_XOR)
        Page.click(MASK_FIRST)
        Page.click(MASK_FIRST + 5)
        Page.type_into(OUTPUT_PATH, "result.bin")
        BROWSER.execute_script("SkelvanePage.resetProgressLog()")
        got = Page.run_and_download("result.bin")
        expected = cli("-q", "-r", "12", "-w", "16", "--pre", "1", "--post", "3", "-p", "1",
                       "-o", "xor", "-m", "011110111111", path, "-")
        self.assertEqual(len(got), len(expected))
        self.assertTrue(got == expected, "the download differs from the command line's output")
        self.assertIsNone(Page.warning())
        # The bar moved up to the end, then went back to 0 and off.
        shown = Page.state()["progress"]
        self.assertEqual(shown[0], 0)
        self.assertEqual(shown[-1], 0)
        self.assertGreaterEqual(max(shown), 100)
        self.assertEqual(shown[1:-1], sorted(shown[1:-1]))
        self.assertGreater(len(shown), 3)
        self.assertFalse(Page.enabled(PROGRESS))
        self.assertTrue(Page.enabled(MANIPULATE))
        self.assertEqual([e for _, e in Page.mask_boxes()], [i < 12 for i in range(32)])

    def test_run_writes_the_picked_output_file_as_it_goes(self):
        data = random.Random(7).randbytes(2 * (1 << 20) + 1)
        path = write_file("picked-in.bin", data)
        Page.choose_input(path)
        Page.click(READ_32)
        Page.click(WRITE_8)
        # A file of the page's own storage stands for one picked in the save
        # picker, which a headless browser cannot show.
        BROWSER.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.storage.getDirectory()
              .then((root) => root.getFileHandle('picked.bin', {create: true}))
              .then((handle) => { window.pickedHandle = handle; SkelvanePage.pickedOutput(handle); })
              .then(() => done(true));""")
        self.assertEqual(Page.text(OUTPUT_PATH), "picked.bin")
        before = Page.state()["runs"]["finished"]
        Page.click(MANIPULATE)
        Page.wait(lambda: Page.state()["runs"]["finished"] > before, timeout=120)
        self.assertIsNone(Page.warning())
        written = BROWSER.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.pickedHandle.getFile().then((f) => f.arrayBuffer()).then((b) => {
              const bytes = new Uint8Array(b);
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              done(btoa(text));
            });""")
        self.assertTrue(base64.b64decode(written) == cli("-q", "-r", "32", "-w", "8", path, "-"))
        self.assertFalse(os.path.exists(os.path.join(DOWNLOADS, "picked.bin")))

    def test_a_slice_that_grows_the_memory_is_read_into_the_new_memory(self):
        data = random.Random(11).randbytes((1 << 20) + 3)
        path = write_file("grow.bin", data)
        Page.choose_input(path)
        Page.wait(lambda: "bits 0-15" in BROWSER.find_element(By.ID, "peek-lines").text)
        Page.type_into(OUTPUT_PATH, "grow-out.bin")
        # The worker's heap taken up to its last few kilobytes, so that the
        # slice's buffer grows the memory, which replaces its view of it.
        ask = lambda message: BROWSER.execute_async_script(
            "SkelvanePage.askWorker(arguments[0]).then(arguments[1])", message)
        filled = ask({"type": "fill"})["sizes"]
        self.assertGreater(filled[1], filled[0])
        self.assertEqual(filled[2], filled[1], "the heap was not filled without growing it")
        try:
            got = Page.run_and_download("grow-out.bin")
        finally:
            grown = ask({"type": "release"})["size"]
        self.assertGreater(grown, filled[2], "the run did not grow the memory")
        self.assertTrue(got == cli("-q", "-r", "16", "-w", "16", path, "-"),
                        "the download differs from the command line's output")
        self.assertIsNone(Page.warning())

    def test_a_read_that_stalls_is_read_again_whole(self):
        # A byte stream of a file can stop in the middle of a slice for good;
        # the worker then reads that slice again. The first read made to
        # stall, the run ends and matches the command line.
        data = random.Random(21).randbytes(2 * Page.state()["sliceBytes"] + 7)
        path = write_file("stall.bin", data)
        Page.choose_input(path)
        Page.type_into(READ_BITS, "12")
        Page.type_into(OUTPUT_PATH, "stall-out.bin")
        answer = BROWSER.execute_async_script(
            "SkelvanePage.askWorker(arguments[0]).then(arguments[1])",
            {"type": "stallNextRead", "ms": 300})
        self.assertEqual(answer["type"], "stalling")
        got = Page.run_and_download("stall-out.bin")
        self.assertTrue(got == cli("-q", "-r", "12", "-w", "16", path, "-"),
                        "the download differs from the command line's output")
        self.assertIsNone(Page.warning())
        self.assertGreaterEqual(Page.state()["runs"]["spent"]["read"], 0.3,
                                "the read did not stall")

    def stored_outputs(self):
        """The files of the page's storage that hold runs' outputs, with their sizes."""
        return BROWSER.execute_async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const root = await navigator.storage.getDirectory();
              const folder = await root.getDirectoryHandle('run-output', {create: true});
              const found = [];
              for await (const [name, handle] of folder.entries())
                found.push([name, (await handle.getFile()).size]);
              return found;
            })().then(done, (e) => done(String(e)));""")

    def test_runs_of_every_size_one_after_another(self):
        # 12 -> 16 so that groups cross the slices' edges; each run in the
        # same page as the last, each exact, and the page's storage left
        # with the last run's output alone.
        slice_bytes = Page.state()["sliceBytes"]
        rng = random.Random(41)
        Page.type_into(READ_BITS, "12")
        for size in (0, 1, 2, 3, 4097, slice_bytes - 1, slice_bytes + 1, 3 * slice_bytes + 7):
            with self.subTest(size=size):
                path = write_file(f"sized-{size}.bin", rng.randbytes(size))
                Page.choose_input(path)
                Page.type_into(OUTPUT_PATH, f"sized-{size}-out.bin")
                got = Page.run_and_download(f"sized-{size}-out.bin")
                expected = cli("-q", "-r", "12", "-w", "16", path, "-")
                self.assertEqual(len(got), len(expected))
                self.assertTrue(got == expected, "the download differs from the command line's")
                self.assertIsNone(Page.warning())
                self.assertEqual(Page.state()["runs"]["sink"], "storage")
                Page.wait(lambda: len(self.stored_outputs()) == 1)
                self.assertEqual(self.stored_outputs()[0][1], len(expected))

    def test_two_runs_quickly(self):
        # The second run starts the moment the first ends, while the
        # first's download may still be read and its stale files removed.
        path = write_file("quick.bin", random.Random(43).randbytes(
            2 * Page.state()["sliceBytes"] + 11))
        Page.choose_input(path)
        Page.type_into(READ_BITS, "12")
        expected = cli("-q", "-r", "12", "-w", "16", path, "-")
        targets = [os.path.join(DOWNLOADS, f"quick-{i}.bin") for i in range(2)]
        for i in range(2):
            Page.type_into(OUTPUT_PATH, f"quick-{i}.bin")
            before = Page.state()["runs"]["finished"]
            Page.click(MANIPULATE)
            Page.wait(lambda: Page.state()["runs"]["finished"] > before, timeout=120)
        for target in targets:
            Page.wait(lambda: os.path.exists(target) and not os.path.exists(target + ".crdownload")
                      and os.path.getsize(target) == len(expected))
            with open(target, "rb") as f:
                self.assertTrue(f.read() == expected, target)
        self.assertIsNone(Page.warning())

    def test_a_read_that_fails_midway_offers_nothing(self):
        # The second of three slices fails: the box says so with the
        # browser's reason, nothing is downloaded, the page's storage keeps
        # no part of it, and the next run is whole.
        path = write_file("midway.bin", random.Random(47).randbytes(
            3 * Page.state()["sliceBytes"] + 5))
        Page.choose_input(path)
        Page.type_into(OUTPUT_PATH, "midway-first.bin")
        first = Page.run_and_download("midway-first.bin")
        Page.type_into(OUTPUT_PATH, "midway-out.bin")
        answer = BROWSER.execute_async_script(
            "SkelvanePage.askWorker(arguments[0]).then(arguments[1])",
            {"type": "failReadAt", "slice": 1})
        self.assertEqual(answer["type"], "failing")
        before = Page.state()["runs"]["finished"]
        Page.click(MANIPULATE)
        Page.wait(lambda: Page.state()["runs"]["finished"] > before, timeout=120)
        Page.wait(Page.warning)
        caption, text = Page.warning()
        self.assertEqual(caption, "Problem...")
        self.assertRegex(text, r"^I/O error!\n\nError:  Read failed!\nNotReadableError: ")
        Page.dismiss_warning()
        time.sleep(1)
        self.assertEqual([f for f in os.listdir(DOWNLOADS) if f.startswith("midway-out")], [])
        # The first run's output stays for its download; the failed one's
        # is gone.
        self.assertEqual([size for _, size in self.stored_outputs()], [len(first)])
        self.assertTrue(Page.run_and_download("midway-out.bin") == first)

    def test_settings_in_the_address_and_the_command_line(self):
        data = random.Random(21).randbytes(100003)
        path = write_file("address.bin", data)
        # An address's settings are typed into the form.
        BROWSER.get(url() + "#r=12&w=16&m=011110111111&o=xor&p=1&pre=1&post=3")
        Page.wait(lambda: BROWSER.execute_script(
            "return document.body.classList.contains('ready')"))
        Page.end_splash()
        self.assertEqual([Page.text(i) for i in (READ_BITS, WRITE_BITS, PRE, POST)],
                         ["12", "16", "1", "3"])
        self.assertEqual([Page.checked(i) for i in (OP_XOR, PAD_ONES)], [True, True])
        self.assertEqual([c for c, _ in Page.mask_boxes()[:12]],
                         [c == "1" for c in "011110111111"])
        # The command line shown writes what the page's run writes.
        Page.choose_input(path)
        Page.type_into(OUTPUT_PATH, "address-out.bin")
        command = BROWSER.find_element(By.ID, "command-line").text
        self.assertEqual(command, "quorril-cli -r 12 -m 011110111111 -o xor -p 1 --pre 1 --post 3"
                                  " address.bin address-out.bin")
        words = shlex.split(command)
        expected = cli("-q", *words[1:-2], path, "-")
        self.assertTrue(Page.run_and_download("address-out.bin") == expected)
        # The form's changes go into the address; the long names are read too.
        Page.click(OP_OR)
        Page.click(WRITE_32)
        fragment = BROWSER.execute_script("return window.location.hash")
        self.assertIn("&o=or&", fragment)
        self.assertIn("&w=32&", fragment)
        BROWSER.execute_script("window.location.hash = '#read-bits=8&op=and&pad=0'")
        Page.wait(lambda: Page.text(READ_BITS) == "8")
        self.assertEqual([Page.checked(i) for i in (OP_AND, PAD_ZEROS)], [True, True])
        self.assertEqual(BROWSER.execute_script("return window.location.hash"),
                         "#r=8&w=32&m=01111011&o=and&p=0&pre=24&post=0")
        # Settings the rules refuse end as the rules leave them: a read width
        # past 32, a post-padding past the total, a mask of the wrong length.
        BROWSER.get("about:blank")
        BROWSER.get(url() + "#r=40&w=8&post=99&m=0101")
        Page.wait(lambda: BROWSER.execute_script(
            "return document.body.classList.contains('ready')"))
        Page.end_splash()
        self.assertEqual(Page.text(READ_BITS), "32")
        self.assertEqual(Page.text(POST), "0")
        self.assertEqual(Page.mask_boxes(), [[True, 24 <= i] for i in range(32)])
        self.assertIn("r=32&w=8&", BROWSER.execute_script("return window.location.hash"))
        self.assertEqual(BROWSER.find_element(By.ID, "command-line").text,
                         "quorril-cli -r 32 -w 8 INPUT OUTPUT")

    def test_what_an_address_asks_and_the_form_does_not_take_is_said(self):
        note = BROWSER.find_element(By.ID, "address-note")

        def open_address(fragment):
            BROWSER.get("about:blank")
            BROWSER.get(url() + fragment)
            Page.wait(lambda: BROWSER.execute_script(
                "return document.body.classList.contains('ready')"))
            Page.end_splash()
            return BROWSER.find_element(By.ID, "address-note")

        # Read by screen readers as it changes, and takes no room while empty.
        self.assertEqual(note.get_attribute("role"), "status")
        self.assertEqual((note.text, note.size["height"]), ("", 0))
        # A padding value the page does not have: the rest of the address is
        # taken, the padding is 0's, and the note says so. (The sign's
        # padding, p=sign, is the panel's: see RecordsPanelTest.)
        note = open_address("#r=12&p=2&pre=1&post=3")
        self.assertEqual([Page.text(i) for i in (READ_BITS, PRE, POST)], ["12", "1", "3"])
        self.assertEqual([Page.checked(i) for i in (PAD_ZEROS, PAD_ONES)], [True, False])
        self.assertTrue(note.is_displayed())
        self.assertGreater(note.size["height"], 0)
        self.assertEqual(note.text, "Not applied from the address: p=2: the padding is 0's, 1's"
                                    " or sign, and it is 0's.")
        self.assertIn("&p=0&pre=1&post=3", BROWSER.execute_script("return window.location.hash"))
        # A change of the form ends the note.
        Page.click(PAD_ONES)
        Page.wait(lambda: note.text == "")
        self.assertEqual(note.size["height"], 0)
        # A changed fragment is noted afresh: each setting not taken, by the
        # name it was asked by, a name the window does not have among them.
        BROWSER.execute_script("window.location.hash = '#pad=2&op=nand&w=24&bit-order=up"
                               "&colour=red'")
        Page.wait(lambda: note.text != "")
        self.assertEqual(note.text, "Not applied from the address: pad=2: the padding is 0's, 1's"
                                    " or sign, and it is 1's; op=nand: this window's mask is AND,"
                                    " OR or XOR, and it is AND; w=24: this window writes units of"
                                    " 8, 16 or 32 bits, and writes 16; bit-order=up: the bit"
                                    " orders are msb and lsb, and it is the default; colour=red:"
                                    " this window has no such setting.")
        self.assertTrue(Page.checked(PAD_ONES))
        # Settings the rules refuse end as they leave them, and are named.
        note = open_address("#r=40&w=8&post=99&m=0101")
        self.assertEqual(note.text, "Not applied from the address: r=40: the rules leave 32 bits"
                                    " read at a time; post=99: the rules leave 0 bits of"
                                    " post-padding; m=0101: the mask is " + "1" * 32 + ".")
        # An address the form takes whole, the mask in hex among it: no note.
        note = open_address("#r=12&w=16&m=0x0FF&o=xor&p=1&pre=1&post=3")
        self.assertEqual([c for c, _ in Page.mask_boxes()[:12]], [i >= 4 for i in range(12)])
        self.assertEqual((note.text, note.size["height"]), ("", 0))

    def test_after_one_visit_the_page_loads_and_runs_with_no_server(self):
        # Every file of the page in the service worker's cache.
        kept = BROWSER.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.ready
              .then(() => caches.open('skelvane-page'))
              .then((cache) => cache.keys())
              .then((keys) => done(keys.map((r) => new URL(r.url).pathname)));""")
        served = [f for f in os.listdir(SITE) if f != "service_worker.js"]
        self.assertEqual(sorted(p.rsplit("/", 1)[1] or "index.html" for p in kept),
                         sorted(served + ["index.html"]))
        self.assertEqual(BROWSER.execute_script(
            "return document.querySelector('link[rel=manifest]').href"), url() + "manifest.webmanifest")
        data = random.Random(9).randbytes(70001)
        path = write_file("offline.bin", data)
        stop_server()
        try:
            BROWSER.refresh()
            Page.wait(lambda: BROWSER.execute_script(
                "return document.body.classList.contains('ready')"))
            Page.end_splash()
            self.assertEqual(Page.state()["build"]["script"], "skelvane-simd.js")
            Page.choose_input(path)
            Page.type_into(READ_BITS, "5")
            Page.type_into(OUTPUT_PATH, "offline-out.bin")
            got = Page.run_and_download("offline-out.bin")
            self.assertTrue(got == cli("-q", "-r", "5", "-w", "16", "--pre", "11", path, "-"))
        finally:
            start_server()

    def test_the_vector_build_where_it_passes_its_probe_else_the_portable(self):
        # Chromium runs the 128-bit vector instructions: the vector build's
        # kernels pass the check and the page says so.
        build = Page.state()["build"]
        self.assertEqual((build["script"], build["level"]), ("skelvane-simd.js", "simd128"))
        self.assertIn("vector build", BROWSER.find_element(By.ID, "build-status").text)
        self.assertEqual(BROWSER.execute_script("return SkelvanePage.module()._skv_probe()"), 1)
        data = random.Random(5).randbytes(300001)
        path = write_file("builds.bin", data)
        for query, script in [("", "skelvane-simd.js"), ("?module=portable", "skelvane.js")]:
            BROWSER.get(url() + query)
            Page.wait(lambda: BROWSER.execute_script(
                "return document.body.classList.contains('ready')"))
            Page.end_splash()
            self.assertEqual(Page.state()["build"]["script"], script)
            Page.choose_input(path)
            Page.type_into(READ_BITS, "3")
            Page.click(WRITE_8)
            Page.type_into(OUTPUT_PATH, "builds-out.bin")
            got = Page.run_and_download("builds-out.bin")
            self.assertTrue(got == cli("-q", "-r", "3", "-w", "8", "--pre", "5", path, "-"), script)
        # The portable build's module has no vector kernels to check.
        self.assertEqual(BROWSER.execute_script("return SkelvanePage.module()._skv_probe()"), 0)
        self.assertIn("portable build", BROWSER.find_element(By.ID, "build-status").text)

    def test_empty_input_and_failures(self):
        # No input chosen: the input cannot be opened.
        Page.type_into(OUTPUT_PATH, "out.bin")
        Page.click(MANIPULATE)
        Page.wait(Page.warning)
        caption, text = Page.warning()
        self.assertEqual(caption, "Problem...")
        self.assertTrue(text.startswith("File Error!\n\nError:  Cannot open input file!\n"), text)
        Page.dismiss_warning()
        # An empty output name: the output cannot be opened.
        Page.choose_input(write_file("empty.bin", b""))
        Page.type_into(OUTPUT_PATH, "")
        Page.click(MANIPULATE)
        Page.wait(Page.warning)
        self.assertTrue(Page.warning()[1].startswith(
            "File Error!\n\nError:  Cannot open output file!\n"))
        Page.dismiss_warning()
        # An empty input gives an empty output and no box.
        Page.type_into(OUTPUT_PATH, "empty-out.bin")
        BROWSER.execute_script("SkelvanePage.resetProgressLog()")
        self.assertEqual(Page.run_and_download("empty-out.bin"), b"")
        self.assertIsNone(Page.warning())
        self.assertEqual(Page.state()["progress"], [0, 0])
        # A file that goes away after it was chosen cannot be read: the
        # browser's reason follows the box's texts, and nothing is offered.
        gone = write_file("gone.bin", b"\x01" * 1000)
        Page.choose_input(gone)
        Page.wait(lambda: "bits 0-15" in BROWSER.find_element(By.ID, "peek-lines").text)
        os.remove(gone)
        Page.type_into(OUTPUT_PATH, "gone-out.bin")
        Page.click(MANIPULATE)
        Page.wait(Page.warning)
        caption, text = Page.warning()
        self.assertEqual(caption, "Problem...")
        self.assertRegex(text, r"^I/O error!\n\nError:  Read failed!\n\w+Error: ")
        Page.dismiss_warning()
        self.assertTrue(Page.enabled(MANIPULATE))
        self.assertFalse(Page.enabled(PROGRESS))
        self.assertFalse(os.path.exists(os.path.join(DOWNLOADS, "gone-out.bin")))

    def test_form_operations_conformance(self):
        # The suite every front end's form operations pass, on this page's.
        BROWSER.get(f"http://127.0.0.1:{PORT}/web-tests/conformance.html")
        Page.wait(lambda: BROWSER.execute_script("return window.testsDone === true"), timeout=60)
        output = "\n".join(BROWSER.execute_script("return window.testOutput"))
        self.assertIn("[  PASSED  ] 7 tests.", output, output)
        self.assertNotIn("FAILED", output, output)

    def test_no_request_but_the_pages_own(self):
        network_requests()
        Page.load()
        loaded = network_requests()
        self.assertTrue(loaded)
        own = [u for u in loaded if not u.startswith(url())]
        self.assertEqual(own, [], "requests at load beyond the page's own files")
        Page.end_splash()
        path = write_file("watched.bin", random.Random(3).randbytes(300000))
        Page.choose_input(path)
        Page.click(READ_8)
        Page.type_into(OUTPUT_PATH, "watched-out.bin")
        got = Page.run_and_download("watched-out.bin")
        self.assertEqual(got, cli("-q", "-r", "8", "-w", "16", path, "-"))
        during = [u for u in network_requests() if not u.startswith("blob:")]
        self.assertEqual(during, [], "requests during the run")


def mipi_raw12(values):
    """Two 12-bit values in 3 bytes: the high 8 bits of each, then both low
    nibbles, the first value's in the low nibble."""
    out = bytearray()
    for i in range(0, len(values), 2):
        a, b = values[i], values[i + 1]
        out += bytes([a >> 4, b >> 4, (a & 0xF) | (b & 0xF) << 4])
    return bytes(out)


class Panel:
    """The panel "More settings" under the window."""

    CONTROLS = ["panel-format", "panel-fields", "panel-bit-order", "panel-input-order",
                "panel-unit-order", "panel-sign", "panel-skip", "panel-count"]

    @staticmethod
    def el(id_):
        return BROWSER.find_element(By.ID, id_)

    @staticmethod
    def value(id_):
        return BROWSER.execute_script(
            "const e = document.getElementById(arguments[0]);"
            "return e.type === 'checkbox' ? e.checked : e.value", id_)

    @staticmethod
    def values():
        return {id_: Panel.value(id_) for id_ in Panel.CONTROLS}

    @staticmethod
    def error():
        return BROWSER.execute_script("return document.getElementById('panel-error').textContent")

    @staticmethod
    def fragment():
        return BROWSER.execute_script("return window.location.hash")

    @staticmethod
    def command():
        return BROWSER.find_element(By.ID, "command-line").text

    @staticmethod
    def alt_s():
        ActionChains(BROWSER).key_down(Keys.ALT).send_keys("s").key_up(Keys.ALT).perform()

    @staticmethod
    def active():
        return BROWSER.execute_script("return document.activeElement.id")

    @staticmethod
    def choose(id_, value):
        """A list's entry chosen with the keyboard: the list focused, then
        the arrow keys until it shows the value."""
        BROWSER.execute_script("document.getElementById(arguments[0]).focus()", id_)
        options = BROWSER.execute_script(
            "return [...document.getElementById(arguments[0]).options].map((o) => o.value)", id_)
        now = options.index(Panel.value(id_))
        wanted = options.index(value)
        key = Keys.ARROW_DOWN if wanted > now else Keys.ARROW_UP
        for _ in range(abs(wanted - now)):
            ActionChains(BROWSER).send_keys(key).perform()
        Page.wait(lambda: Panel.value(id_) == value)

    @staticmethod
    def type_into(id_, text):
        edit = Panel.el(id_)
        edit.click()
        edit.send_keys(Keys.CONTROL, "a")
        edit.send_keys(Keys.DELETE)
        if text:
            edit.send_keys(text)

    @staticmethod
    def open_address(fragment):
        BROWSER.get("about:blank")
        BROWSER.get(url() + fragment)
        Page.wait(lambda: BROWSER.execute_script(
            "return document.body.classList.contains('ready')"))
        Page.end_splash()


class RecordsPanelTest(unittest.TestCase):
    """The panel of the command line's settings that the window lacks."""

    def setUp(self):
        Page.load()
        Page.end_splash()

    def test_each_setting_reaches_the_address_and_the_command_line(self):
        self.assertFalse(Panel.el("more-settings").get_attribute("open"))
        # The form alone: the address and the command line as they were.
        self.assertEqual(Panel.fragment(), "#r=16&w=16&m=1111111111111111&o=and&p=0&pre=0&post=0")
        self.assertEqual(Panel.command(), "quorril-cli INPUT OUTPUT")
        Page.el(INPUT_PATH).click()
        Panel.alt_s()
        self.assertEqual(Panel.active(), "panel-format")
        self.assertTrue(Panel.el("more-settings").get_attribute("open"))
        # Each setting, changed as a user does, then the address's pair and
        # the command line's option it adds.
        steps = [
            (lambda: Panel.choose("panel-format", "mipi-raw12"), "&format=mipi-raw12",
             " --format mipi-raw12"),
            (lambda: Panel.choose("panel-unit-order", "little"), "&unit-order=little",
             " --unit-order little"),
            (lambda: Panel.el("panel-sign").click(), "&p=sign", " -p sign"),
            (lambda: Panel.type_into("panel-skip", "4K"), "&skip=4K", " --skip 4K"),
            (lambda: Panel.type_into("panel-count", "1m"), "&count=1m", " --count 1m"),
            (lambda: Panel.choose("panel-format", ""), None, None),
            (lambda: Panel.type_into("panel-fields", "a[11:4],b[11:4],a[3:0],b[3:0]"),
             "&fields=a[11:4],b[11:4],a[3:0],b[3:0]",
             " --fields 'a[11:4],b[11:4],a[3:0],b[3:0]'"),
            (lambda: Panel.choose("panel-bit-order", "lsb"), "&bit-order=lsb", " --bit-order lsb"),
            (lambda: Panel.choose("panel-input-order", "little16"), "&input-order=little16",
             " --input-order little16"),
        ]
        for act, pair, option in steps:
            act()
            if pair:
                Page.wait(lambda: pair in Panel.fragment())
                self.assertIn(option, Panel.command())
        self.assertEqual(Panel.error(), "")
        self.assertEqual(Panel.fragment(),
                         "#r=16&w=16&m=1111111111111111&o=and&p=sign&pre=0&post=0"
                         "&fields=a[11:4],b[11:4],a[3:0],b[3:0]&bit-order=lsb"
                         "&input-order=little16&unit-order=little&skip=4K&count=1m")
        # With a record the read width is the record's: no -r.
        self.assertEqual(Panel.command(),
                         "quorril-cli -p sign --fields 'a[11:4],b[11:4],a[3:0],b[3:0]'"
                         " --input-order little16 --bit-order lsb --unit-order little --skip 4K"
                         " --count 1m INPUT OUTPUT")
        # Back at the defaults, the form's address and command line again.
        Panel.type_into("panel-fields", "")
        Panel.choose("panel-bit-order", "")
        Panel.choose("panel-input-order", "")
        Panel.choose("panel-unit-order", "")
        Panel.el("panel-sign").click()
        Panel.type_into("panel-skip", "")
        Panel.type_into("panel-count", "")
        Page.wait(lambda: Panel.fragment()
                  == "#r=16&w=16&m=1111111111111111&o=and&p=0&pre=0&post=0")
        self.assertEqual(Panel.command(), "quorril-cli INPUT OUTPUT")

    def test_an_address_with_them_restores_the_panel(self):
        Panel.open_address("#r=12&w=16&o=and&p=sign&post=2&format=mipi-raw12&unit-order=little"
                           "&skip=3&count=2K")
        self.assertTrue(Panel.el("more-settings").get_attribute("open"))
        self.assertEqual(Panel.values(), {
            "panel-format": "mipi-raw12", "panel-fields": "", "panel-bit-order": "",
            "panel-input-order": "", "panel-unit-order": "little", "panel-sign": True,
            "panel-skip": "3", "panel-count": "2K"})
        self.assertEqual(BROWSER.find_element(By.ID, "address-note").text, "")
        self.assertIn("camera RAW12", BROWSER.find_element(By.ID, "panel-format-description").text)
        self.assertEqual(Panel.command(), "quorril-cli -p sign --post 2 --format mipi-raw12"
                                          " --unit-order little --skip 3 --count 2K INPUT OUTPUT")
        # The fields string, percent-encoded in the address, and the orders.
        Panel.open_address("#fields=12s%2C%20x4&bit-order=lsb&input-order=big32")
        self.assertEqual((Panel.value("panel-fields"), Panel.value("panel-bit-order"),
                          Panel.value("panel-input-order"), Panel.value("panel-format")),
                         ("12s, x4", "lsb", "big32", ""))
        self.assertIn("&fields=12s,%20x4&bit-order=lsb&input-order=big32", Panel.fragment())
        # Choices the panel does not have are not taken, and the note says so.
        Panel.open_address("#format=raw99&bit-order=up&skip=1")
        self.assertEqual((Panel.value("panel-format"), Panel.value("panel-bit-order"),
                          Panel.value("panel-skip")), ("", "", "1"))
        self.assertEqual(BROWSER.find_element(By.ID, "address-note").text,
                         "Not applied from the address: format=raw99: the named formats are"
                         " listed under More settings, and it is the default; bit-order=up:"
                         " the bit orders are msb and lsb, and it is the default.")
        # An old address without them keeps the panel at its defaults.
        Panel.open_address("#r=12&w=16&m=011110111111&o=xor&p=1&pre=1&post=3")
        self.assertFalse(Panel.el("more-settings").get_attribute("open"))
        self.assertEqual(Panel.values(), {
            "panel-format": "", "panel-fields": "", "panel-bit-order": "",
            "panel-input-order": "", "panel-unit-order": "", "panel-sign": False,
            "panel-skip": "", "panel-count": ""})
        self.assertEqual(Panel.fragment(), "#r=12&w=16&m=011110111111&o=xor&p=1&pre=1&post=3")

    def test_a_mipi_raw12_file_runs_to_the_exact_bytes(self):
        # Values from a rule, packed in the test; a 3-byte header skipped;
        # over two slices, whose edges fall inside records, and a last
        # record cut short (its missing low nibbles 0).
        rng = random.Random(12)
        slice_bytes = Page.state()["sliceBytes"]
        values = [rng.randrange(4096) for _ in range(2 * (2 * slice_bytes // 3 + 7))]
        values[:4] = [0x000, 0xFFF, 0x800, 0x7FF]
        data = b"HDR" + mipi_raw12(values) + bytes([0xAB, 0xCD])
        path = write_file("raw12.bin", data)
        Page.choose_input(path)
        Panel.open_address("#w=16&p=sign&format=mipi-raw12&unit-order=little&skip=3")
        Page.choose_input(path)
        Page.type_into(OUTPUT_PATH, "raw12-out.bin")
        # The peek shows the record's first units, from the range's start.
        peek = lambda: BROWSER.find_element(By.ID, "peek-lines").text
        Page.wait(lambda: peek().startswith("0  0000  record 0 field 0"))
        self.assertEqual(peek().splitlines()[:4], [
            "0  0000  record 0 field 0  bits 24-31,40-43  000000000000",
            "1  ffff  record 0 field 1  bits 32-39,44-47  111111111111",
            "2  00f8  record 1 field 0  bits 48-55,64-67  100000000000",
            "3  ff07  record 1 field 1  bits 56-63,68-71  011111111111"])
        sign = lambda v: v | 0xF000 if v & 0x800 else v
        signed = [sign(v) for v in values + [0xAB0, 0xCD0]]
        expected = b"".join(v.to_bytes(2, "little") for v in signed)
        got = Page.run_and_download("raw12-out.bin")
        self.assertEqual(len(got), len(expected))
        self.assertTrue(got == expected, "the download differs from the values packed")
        self.assertIsNone(Page.warning())
        self.assertEqual(Page.state()["progress"][-1], 0)
        # A count: only its bytes, the last record cut short there.
        Panel.type_into("panel-count", "7")
        got = Page.run_and_download("raw12-out.bin")
        self.assertEqual(got, b"".join(v.to_bytes(2, "little")
                                       for v in signed[:4] + [sign(values[4] >> 4 << 4), 0]))

    def test_fields_of_your_own_with_an_input_order_run_to_the_exact_bytes(self):
        # Three 10-bit values in the low 30 bits of little-endian 32-bit
        # words, as fields: the values back, into 16-bit units.
        rng = random.Random(30)
        values = [rng.randrange(1024) for _ in range(3 * 5000)]
        words = [values[i] | values[i + 1] << 10 | values[i + 2] << 20
                 for i in range(0, len(values), 3)]
        path = write_file("v210like.bin", b"".join(w.to_bytes(4, "little") for w in words))
        Page.choose_input(path)
        Panel.open_address("#fields=3*10,x2&bit-order=lsb&input-order=little32")
        Page.choose_input(path)
        Page.type_into(OUTPUT_PATH, "fields-out.bin")
        got = Page.run_and_download("fields-out.bin")
        self.assertTrue(got == b"".join(v.to_bytes(2, "big") for v in values))

    def test_a_fields_error_is_shown_and_manipulate_refused(self):
        path = write_file("refused.bin", bytes(range(30)))
        Page.choose_input(path)
        Page.type_into(OUTPUT_PATH, "refused-out.bin")
        Page.el(OUTPUT_PATH).click()
        Panel.alt_s()
        Panel.type_into("panel-fields", "12,40s")
        fault = ("fields: '12,40s' has '40s' at 3: a field's width is 1 to 32; allowed: fields"
                 " separated by commas: N (N unsigned bits, 1 to 32), Ns (signed), xN (N ignored"
                 " bits), K*F (F K times), L[H:O] (bits H to O of the field labelled L)")
        Page.wait(lambda: Panel.error() == fault)
        self.assertEqual(Panel.el("panel-fields").get_attribute("aria-invalid"), "true")
        self.assertIn("panel-error",
                      Panel.el("panel-fields").get_attribute("aria-describedby").split())
        self.assertEqual(BROWSER.find_element(By.ID, "peek-lines").text,
                         "The settings cannot be run: " + fault)
        # The text being typed is checked at each key, before it is left.
        Panel.el("panel-fields").send_keys(Keys.BACKSPACE, Keys.BACKSPACE, Keys.BACKSPACE, "4s")
        Page.wait(lambda: Panel.error() == "")
        self.assertIsNone(Panel.el("panel-fields").get_attribute("aria-invalid"))
        Panel.type_into("panel-fields", "12,40s")
        Page.wait(lambda: Panel.error() == fault)
        before = Page.state()["runs"]["finished"]
        Page.click(MANIPULATE)
        Page.wait(Page.warning)
        self.assertEqual(Page.warning(), ("Problem...", "The settings cannot be run:\n" + fault))
        Page.dismiss_warning()
        time.sleep(0.3)
        self.assertEqual(Page.state()["runs"]["finished"], before)
        self.assertFalse(os.path.exists(os.path.join(DOWNLOADS, "refused-out.bin")))
        # Other faults of the engine, at their settings: a byte count, and a
        # format's own bit order given otherwise.
        Panel.type_into("panel-fields", "")
        Panel.type_into("panel-skip", "12Q")
        Page.wait(lambda: Panel.error().startswith("skip: '12Q' is not a byte count"))
        self.assertEqual(Panel.el("panel-skip").get_attribute("aria-invalid"), "true")
        Panel.type_into("panel-skip", "")
        Panel.choose("panel-format", "mipi-raw12")
        Panel.choose("panel-bit-order", "msb")
        Page.wait(lambda: Panel.error().startswith("bit_order: 'msb' is not the format's bit order"))
        self.assertEqual(Panel.el("panel-bit-order").get_attribute("aria-invalid"), "true")

    def test_keyboard_only_and_names_for_screen_readers(self):
        # Every control has a label and the error text among its description.
        named = BROWSER.execute_script("""
            return arguments[0].map((id) => {
              const e = document.getElementById(id);
              return [id, [...e.labels].map((l) => l.textContent.trim()).join(' '),
                      (e.getAttribute('aria-describedby') || '').split(' ').includes('panel-error')];
            });""", Panel.CONTROLS)
        for id_, label, described in named:
            self.assertTrue(label, id_)
            self.assertTrue(described, id_)
        self.assertEqual(Panel.el("more-title").get_attribute("aria-keyshortcuts"), "Alt+S")
        # From the window to the panel and through it with Tab alone.
        Page.el(READ_BITS).click()
        Panel.alt_s()
        self.assertEqual(Panel.active(), "panel-format")
        seen = [Panel.active()]
        for _ in range(7):
            ActionChains(BROWSER).send_keys(Keys.TAB).perform()
            seen.append(Panel.active())
        self.assertEqual(seen, Panel.CONTROLS)
        for _ in range(2):
            ActionChains(BROWSER).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(
                Keys.SHIFT).perform()
        self.assertEqual(Panel.active(), "panel-sign")
        ActionChains(BROWSER).send_keys(Keys.SPACE).perform()
        Page.wait(lambda: "&p=sign" in Panel.fragment())
        Panel.type_into("panel-count", "1")
        ActionChains(BROWSER).send_keys(Keys.ESCAPE).perform()
        # Back to the window's control that had the focus.
        self.assertEqual(Page.focused_id(), READ_BITS)
        Panel.alt_s()
        self.assertEqual(Panel.active(), "panel-format")
        Panel.alt_s()
        self.assertEqual(Page.focused_id(), READ_BITS)
        # The window's own keys stay the window's.
        ActionChains(BROWSER).send_keys(Keys.TAB).perform()
        self.assertEqual(Page.focused_id(), READ_8)
        # The help window has a page of the panel.
        Page.click(HELP)
        Page.wait(lambda: Page.state()["modal"] == "help")
        BROWSER.find_element(By.ID, "help-tab-3").click()
        self.assertTrue(BROWSER.execute_script(
            "return document.getElementById('help-text').textContent").startswith(
                "More settings:\n\tUnder the window"))
        ActionChains(BROWSER).send_keys(Keys.ESCAPE).perform()

    def test_guess_candidates_set_the_panel_as_a_user_does(self):
        # The function the page's other modules call with a layout.
        BROWSER.execute_script("SkelvanePage.applyRecordSettings(arguments[0])",
                               {"format": "mipi-raw12", "skip": "16", "pad": "sign",
                                "inputOrder": None})
        Page.wait(lambda: "&format=mipi-raw12&skip=16" in Panel.fragment())
        self.assertEqual((Panel.value("panel-format"), Panel.value("panel-skip"),
                          Panel.value("panel-sign")), ("mipi-raw12", "16", True))
        BROWSER.execute_script("SkelvanePage.applyRecordSettings(arguments[0])",
                               {"format": "", "pad": 1, "skip": None})
        Page.wait(lambda: Panel.fragment().endswith("&p=1&pre=0&post=0"))
        self.assertTrue(Page.checked(PAD_ONES) or not Page.enabled(PAD_ONES))
        self.assertFalse(Panel.value("panel-sign"))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    SITE, TEST_SITE, CLI = sys.argv[1], sys.argv[2], sys.argv[3]
    started = time.time()
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print(f"web page: {result.testsRun - failed} passed, {failed} failed"
          f" ({time.time() - started:.1f} s)")
    sys.exit(1 if failed or result.testsRun == 0 else 0)
