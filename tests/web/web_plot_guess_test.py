#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The plot of the first values and the layout guess, in headless Chromium.

Usage: web_plot_guess_test.py SITE_DIR TEST_SITE_DIR QUORRIL_CLI

The same browser and server as web_test.py (its helpers). The values the
plot draws are checked against the units computed here from the file's
bytes, the canvas's pixels against those values, and the guess on files of
a known layout and on random bytes.
"""

import math
import random
import sys
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import web_test
from web_test import Page, READ_BITS, WRITE_BITS, WRITE_8, WRITE_32, PRE, POST, SLIDER

LINE = (0x0A, 0x24, 0x6A)
BAR = (0x3A, 0x6E, 0xA5)


def browser():
    return web_test.BROWSER


def pack_msb(codes, width):
    """The codes packed back to back, most significant bit first."""
    acc = bits = 0
    out = bytearray()
    for code in codes:
        acc = acc << width | (code & ((1 << width) - 1))
        bits += width
        while bits >= 8:
            bits -= 8
            out.append(acc >> bits & 0xFF)
        acc &= (1 << bits) - 1
    if bits:
        out.append(acc << (8 - bits) & 0xFF)
    return bytes(out)


def sine(count, amplitude, period, seed):
    rng = random.Random(seed)
    return [round(amplitude * math.sin(2 * math.pi * i / period)) + rng.randint(-2, 2)
            for i in range(count)]


def groups_msb(data, width, count):
    """The first `count` width-bit groups of the bytes, most significant first."""
    value = int.from_bytes(data, "big")
    total = len(data) * 8
    out = []
    for i in range(min(count, total // width)):
        out.append(value >> (total - (i + 1) * width) & ((1 << width) - 1))
    return out


def histogram(values):
    low, high = min(values), max(values)
    width = max(1, -(-(high - low + 1) // 64))
    counts = [0] * ((high - low) // width + 1)
    for v in values:
        counts[(v - low) // width] += 1
    return low, width, counts


def round_half_up(x):
    return math.floor(x + 0.5)


def row_of(v, rect, lo, hi):
    v = min(hi, max(lo, v))
    return rect["y"] + round_half_up((hi - v) * (rect["h"] - 1) / (hi - lo))


def expected_columns(values, rect, lo, hi):
    """Per column of the plot: the rows of its stroke, top and bottom."""
    n = len(values)
    spans = []
    for c in range(rect["w"]):
        a = c * n // rect["w"]
        b = min(max(a, -(-((c + 1) * n) // rect["w"]) - 1) + 1, n - 1)
        part = values[a:b + 1]
        spans.append((row_of(max(part), rect, lo, hi), row_of(min(part), rect, lo, hi)))
    return spans


def plot_state():
    return browser().execute_script("return SkelvanePage.plotState()")


def guess_state():
    return browser().execute_script("return SkelvanePage.guessState()")


def wait_for_drawing(after):
    """The plot drawn since `after`, with no redraw still pending."""
    return Page.wait(lambda: (lambda s: s if s["drawn"] > after and not s["pending"] else None)(
        plot_state()))


def canvas_columns(canvas_id, rect, colour):
    """Per column of the rectangle: the first and last row of the colour, and
    how many rows have it."""
    return browser().execute_script("""
        const [id, r, colour] = arguments;
        const canvas = document.getElementById(id);
        const pixels = canvas.getContext('2d').getImageData(r.x, r.y, r.w, r.h).data;
        const out = [];
        for (let c = 0; c < r.w; ++c) {
          let first = -1, last = -1, count = 0;
          for (let y = 0; y < r.h; ++y) {
            const at = (y * r.w + c) * 4;
            if (pixels[at] === colour[0] && pixels[at + 1] === colour[1] &&
                pixels[at + 2] === colour[2] && pixels[at + 3] === 255) {
              if (first < 0) first = y + r.y;
              last = y + r.y;
              ++count;
            }
          }
          out.push([first, last, count]);
        }
        return out;""", canvas_id, rect, list(colour))


class PlotAndGuessTest(unittest.TestCase):
    def setUp(self):
        Page.load()
        Page.end_splash()

    def check_plot(self, values, lo, hi):
        state = plot_state()
        self.assertEqual(state["values"], values)
        self.assertEqual((state["lo"], state["hi"]), (lo, hi))
        self.assertEqual((state["min"], state["max"]), (min(values), max(values)))
        self.assertAlmostEqual(state["mean"], sum(values) / len(values), places=6)
        # The line: every column's stroke from the least to the greatest of
        # its values (and the next column's first), nothing else drawn.
        rect = state["lineRect"]
        got = canvas_columns("plot-line", rect, LINE)
        for c, (span, column) in enumerate(zip(expected_columns(values, rect, lo, hi), got)):
            top, bottom = span
            self.assertEqual(column, [top, bottom, bottom - top + 1], f"column {c}")
        # The histogram: the counts, and each bar's height in pixels.
        start, width, counts = histogram(values)
        self.assertEqual(state["bins"], {"start": start, "width": width, "counts": counts})
        hrect = state["histogramRect"]
        bars = canvas_columns("plot-histogram", hrect, BAR)
        fullest = max(counts)
        for k, count in enumerate(counts):
            x = k * hrect["w"] // len(counts)
            self.assertEqual(bars[x][2], round_half_up(count * hrect["h"] / fullest), f"bin {k}")
        # The text beside them says the same.
        caption = browser().find_element(By.ID, "plot-caption").text
        self.assertIn(f"The first {len(values)} values", caption)
        self.assertIn(f"least {min(values)}, greatest {max(values)}", caption)
        self.assertIn(f"mean {sum(values) / len(values):.2f}", caption)
        self.assertEqual(browser().find_element(By.ID, "plot-line").get_attribute("aria-label"),
                         caption)
        label = browser().find_element(By.ID, "plot-histogram").get_attribute("aria-label")
        self.assertIn(f"{len(counts)} bins of {width} from {start}", label)

    def test_the_plot_draws_the_units_and_follows_the_settings(self):
        codes = [v & 0xFFF for v in sine(12000, 1500, 700, 1)]
        data = pack_msb(codes, 12)
        path = web_test.write_file("plot.bin", data)
        self.assertIn("Choose an input file", plot_state() and
                      browser().find_element(By.ID, "plot-caption").text)
        drawn = plot_state()["drawn"]
        Page.choose_input(path)
        wait_for_drawing(drawn)
        Page.wait(lambda: len(plot_state()["values"]) == 4096)
        # 16 into 16: the big-endian words of the first 8 KiB.
        self.check_plot(groups_msb(data, 16, 4096), 0, 65535)
        # 12 into 16: the codes, unsigned.
        drawn = plot_state()["drawn"]
        Page.type_into(READ_BITS, "12")
        wait_for_drawing(drawn)
        self.check_plot(codes[:4096], 0, 65535)
        # Into 8-bit units the group's top bits are dropped.
        drawn = plot_state()["drawn"]
        Page.click(WRITE_8)
        wait_for_drawing(drawn)
        self.check_plot([c & 0xFF for c in codes[:4096]], 0, 255)
        # Into 32 bits with the group moved up by the post-padding.
        Page.click(WRITE_32)
        drawn = plot_state()["drawn"]
        Page.type_into(POST, "3")
        wait_for_drawing(drawn)
        self.check_plot([c << 3 for c in codes[:4096]], 0, 2 ** 32 - 1)
        # Twelve steps of the slider at once make one drawing, of the last.
        drawn = plot_state()["drawn"]
        browser().execute_script(
            "for (let i = 0; i < 12; ++i) SkelvanePage.module()._skv_hscroll(0, 0);")
        state = wait_for_drawing(drawn)
        stepped = int(Page.text(POST))
        self.assertGreater(stepped, 3)
        self.assertEqual(state["drawn"], drawn + 1)
        self.check_plot([c << stepped for c in codes[:4096]], 0, 2 ** 32 - 1)
        # The thumb dragged: the plot follows while it moves.
        drawn = plot_state()["drawn"]
        thumb = browser().find_element(By.CSS_SELECTOR, f"#c{SLIDER} .thumb")
        chain = ActionChains(browser()).click_and_hold(thumb)
        for _ in range(6):
            chain = chain.move_by_offset(12, 0).pause(0.1)
        chain.release().perform()
        state = wait_for_drawing(drawn)
        post = int(Page.text(POST))
        self.assertLess(post, stepped)
        self.assertGreater(state["drawn"], drawn + 1)
        self.check_plot([c << post for c in codes[:4096]], 0, 2 ** 32 - 1)

    def test_a_short_file_and_the_plot_hidden(self):
        path = web_test.write_file("short.bin", bytes([0x00, 0x10, 0xFF, 0xFF, 0x80, 0x00, 0x7F]))
        drawn = plot_state()["drawn"]
        Page.choose_input(path)
        wait_for_drawing(drawn)
        Page.wait(lambda: plot_state()["values"] == [0x10, 0xFFFF, 0x8000, 0x7F00])
        self.check_plot([0x10, 0xFFFF, 0x8000, 0x7F00], 0, 65535)
        toggle = browser().find_element(By.ID, "plot-toggle")
        self.assertEqual((toggle.text, toggle.get_attribute("aria-expanded")),
                         ("Hide the plot", "true"))
        toggle.click()
        self.assertFalse(browser().find_element(By.ID, "plot-figure").is_displayed())
        self.assertEqual((toggle.text, toggle.get_attribute("aria-expanded")),
                         ("Show the plot", "false"))
        # Hidden, it is not drawn; shown again, it shows the settings now.
        drawn = plot_state()["drawn"]
        Page.type_into(READ_BITS, "8")
        time.sleep(0.3)
        self.assertEqual(plot_state()["drawn"], drawn)
        toggle.click()
        wait_for_drawing(drawn)
        self.check_plot([0x00, 0x10, 0xFF, 0xFF, 0x80, 0x00, 0x7F], 0, 65535)

    def guess(self, path):
        before = guess_state()["guesses"]
        Page.choose_input(path)
        Page.wait(lambda: browser().find_element(By.ID, "guess-button").is_enabled())
        browser().find_element(By.ID, "guess-button").click()
        Page.wait(lambda: guess_state()["guesses"] > before and not guess_state()["busy"],
                  timeout=60)
        return guess_state()

    def test_the_guess_finds_a_packed_signed_sine_and_sets_the_form(self):
        # 12-bit signed values, most significant bit first, 1.5 MiB: the
        # guess reads the first MiB alone.
        codes = [v & 0xFFF for v in sine(1 << 20, 1800, 900, 2)]
        data = pack_msb(codes, 12)
        path = web_test.write_file("sine12.bin", data)
        state = self.guess(path)
        result = state["result"]
        self.assertEqual(result["bytes"], 1 << 20)
        self.assertTrue(result["standsOut"])
        best = result["candidates"][0]
        self.assertEqual((best["width"], best["signed"], best["bitOrder"], best["wordOrder"],
                          best["format"], best["skipBytes"]), (12, True, "msb", "none", "", 0))
        signed = [c - 4096 if c >= 2048 else c for c in codes]
        self.assertEqual(best["firstValues"], signed[:8])
        self.assertEqual(best["values"], signed[:256])
        # Every candidate's thumbnail starts with the values the engine read.
        for c in result["candidates"]:
            self.assertEqual(c["values"][:len(c["firstValues"])], c["firstValues"])
        options = browser().find_elements(By.CSS_SELECTOR, "#guess-list [role=option]")
        self.assertEqual(len(options), len(result["candidates"]))
        # The best one's thumbnail: a line from the greatest of its values at
        # the top row to the least at the bottom, across every column.
        rows = browser().execute_script("""
            const canvas = document.querySelector('#guess-option-0 canvas');
            const { width, height } = canvas;
            const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
            const columns = [];
            let top = height, bottom = -1;
            for (let x = 0; x < width; ++x) {
              let inked = false;
              for (let y = 0; y < height; ++y) {
                const at = (y * width + x) * 4;
                if (pixels[at] < 200) {
                  inked = true;
                  top = Math.min(top, y);
                  bottom = Math.max(bottom, y);
                }
              }
              columns.push(inked);
            }
            return [columns.filter((c) => c).length, width, top, bottom, height];""")
        inked, width, top, bottom, height = rows
        self.assertGreaterEqual(inked, width - 1)
        self.assertLessEqual(top, 2)
        self.assertGreaterEqual(bottom, height - 3)
        self.assertIn("12-bit signed, most significant bit first, score",
                      options[0].get_attribute("aria-label"))
        self.assertEqual(browser().find_element(By.ID, "guess-list").get_attribute(
            "aria-activedescendant"), "guess-option-0")
        # The form before: 16 into 8; picked: 12 into 16, the rules' padding.
        Page.click(WRITE_8)
        self.assertEqual((Page.text(READ_BITS), Page.text(WRITE_BITS)), ("16", "8"))
        options[0].click()
        Page.wait(lambda: Page.text(READ_BITS) == "12")
        self.assertEqual((Page.text(WRITE_BITS), Page.text(PRE), Page.text(POST)),
                         ("16", "4", "0"))
        # Sign padding, which the window lacks, is set in the panel.
        self.assertEqual(guess_state()["unset"], [])
        Page.wait(lambda: web_test.Panel.value("panel-sign") is True)
        said = browser().find_element(By.ID, "guess-set").text
        self.assertIn("Set: read width 12 into 16-bit units", said)
        self.assertIn('Set in "More settings": sign padding.', said)
        self.assertNotIn("Not set", said)
        # The plot follows the settings the guess set: signed, with the
        # panel's sign padding.
        Page.wait(lambda: plot_state()["values"] ==
                  [c - 4096 if c >= 2048 else c for c in codes[:4096]])

    def test_a_layout_the_form_cannot_hold_is_said(self):
        # 10-bit values least significant bit first after a 512-byte header.
        values = [v & 0x3FF for v in sine(300000, 400, 600, 4)]
        acc = bits = 0
        body = bytearray()
        for v in values:
            acc |= v << bits
            bits += 10
            while bits >= 8:
                body.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        header = random.Random(5).randbytes(512)
        path = web_test.write_file("lsb10.bin", header + bytes(body))
        result = self.guess(path)["result"]
        self.assertTrue(result["standsOut"])
        best = result["candidates"][0]
        self.assertEqual((best["width"], best["bitOrder"], best["skipBytes"]), (10, "lsb", 512))
        browser().find_element(By.ID, "guess-option-0").click()
        Page.wait(lambda: Page.text(READ_BITS) == "10")
        self.assertEqual(Page.text(WRITE_BITS), "16")
        # The panel takes what the window has no setting for.
        self.assertIn("bit-order", [p["key"] for p in best["unset"]])
        self.assertIn("skip", [p["key"] for p in best["unset"]])
        self.assertEqual(guess_state()["unset"], [])
        Page.wait(lambda: (web_test.Panel.value("panel-bit-order"),
                           web_test.Panel.value("panel-skip")) == ("lsb", "512"))
        said = browser().find_element(By.ID, "guess-set").text
        self.assertIn("least significant bit first", said)
        self.assertIn("a header of 512 bytes skipped", said)
        # A pick of a plain candidate clears what the last pick set.
        browser().execute_script("SkelvanePage.guessToPanel(arguments[0])",
                                 {"format": "", "bitOrder": "msb", "wordOrder": "none",
                                  "signed": False, "skipBytes": 0})
        Page.wait(lambda: (web_test.Panel.value("panel-bit-order"),
                           web_test.Panel.value("panel-skip")) == ("msb", ""))
        browser().find_element(By.ID, "guess-option-0").click()
        Page.wait(lambda: web_test.Panel.value("panel-skip") == "512")
        # A panel that takes those settings is handed them, and what it
        # takes is no longer said.
        browser().execute_script("""
            window.handedOver = null;
            SkelvanePage.setGuessExtrasHandler((c, keys) => {
              window.handedOver = [c.bitOrder, c.skipBytes, keys];
              return keys.filter((k) => k !== 'skip');
            });""")
        browser().find_element(By.ID, "guess-option-0").click()
        Page.wait(lambda: browser().execute_script("return window.handedOver"))
        handed = browser().execute_script("return window.handedOver")
        self.assertEqual(handed[:2], ["lsb", 512])
        self.assertIn("skip", handed[2])
        self.assertNotIn("skip", guess_state()["unset"])
        said = browser().find_element(By.ID, "guess-set").text
        self.assertIn("a header of 512 bytes skipped", said.split("Not set")[0])
        self.assertNotIn("header", said.split("Not set")[1])
        browser().execute_script(
            "SkelvanePage.setGuessExtrasHandler(SkelvanePage.guessToPanel)")

    def test_random_bytes_and_a_tiny_file_stand_out_in_nothing(self):
        path = web_test.write_file("noise.bin", random.Random(6).randbytes(1 << 20))
        state = self.guess(path)
        self.assertFalse(state["result"]["standsOut"])
        status = browser().find_element(By.ID, "guess-status").text
        self.assertTrue(status.startswith("Nothing stands out"), status)
        self.assertFalse(browser().find_element(By.ID, "guess-list").is_displayed())
        self.assertEqual(Page.text(READ_BITS), "16")
        path = web_test.write_file("tiny.bin", b"\x01\x02\x03")
        state = self.guess(path)
        self.assertEqual(state["result"]["candidates"], [])
        status = browser().find_element(By.ID, "guess-status").text
        self.assertTrue(status.startswith("Nothing stands out: 3 bytes"), status)
        state = self.guess(web_test.write_file("empty.bin", b""))
        self.assertEqual((state["result"]["bytes"], state["result"]["candidates"]), (0, []))
        status = browser().find_element(By.ID, "guess-status").text
        self.assertTrue(status.startswith("Nothing stands out: 0 bytes"), status)

    def test_a_file_changed_after_it_was_chosen(self):
        # The browser refuses to read a file changed on the disk since it was
        # chosen: the guess says so and keeps the form; the next is read anew.
        codes = [v & 0xFFF for v in sine(100000, 1500, 800, 10)]
        path = web_test.write_file("changed.bin", pack_msb(codes, 12))
        Page.choose_input(path)
        Page.wait(lambda: browser().find_element(By.ID, "guess-button").is_enabled())
        time.sleep(1.1)
        with open(path, "wb") as f:
            f.write(b"\0" * 1000)
        browser().find_element(By.ID, "guess-button").click()
        Page.wait(lambda: browser().find_element(By.ID, "guess-status").text.startswith(
            "The file cannot be read: "))
        self.assertEqual(Page.text(READ_BITS), "16")
        self.assertFalse(browser().find_element(By.ID, "guess-list").is_displayed())
        self.assertTrue(browser().find_element(By.ID, "guess-button").is_enabled())
        state = self.guess(web_test.write_file("changed-2.bin", pack_msb(codes, 12)))
        self.assertTrue(state["result"]["standsOut"])

    def test_keyboard_alone_with_the_accessible_names(self):
        codes = [v & 0xFFF for v in sine(100000, 1500, 800, 7)]
        path = web_test.write_file("keys12.bin", pack_msb(codes, 12))
        Page.choose_input(path)
        Page.wait(lambda: browser().find_element(By.ID, "guess-button").is_enabled())
        Page.el(READ_BITS).click()
        keys = lambda *k: ActionChains(browser()).send_keys(*k).perform()
        active = lambda: browser().execute_script(
            "const e = document.activeElement; return [e.id, e.getAttribute('aria-label')"
            " || e.textContent]")
        # F6 leaves the window for the panels under it.
        keys(Keys.F6)
        self.assertEqual(active(), ["plot-toggle", "Hide the plot"])
        keys(Keys.TAB)
        self.assertEqual(active(), ["guess-button", "Guess the layout"])
        before = guess_state()["guesses"]
        keys(Keys.ENTER)
        Page.wait(lambda: guess_state()["guesses"] > before, timeout=60)
        Page.wait(lambda: active()[0] == "guess-list")
        self.assertEqual(active()[1], "Guessed layouts")
        listbox = browser().find_element(By.ID, "guess-list")
        option = lambda: browser().find_element(
            By.ID, listbox.get_attribute("aria-activedescendant"))
        self.assertIn("12-bit signed", option().get_attribute("aria-label"))
        self.assertEqual(option().get_attribute("aria-selected"), "true")
        keys(Keys.ARROW_DOWN)
        self.assertEqual(option().get_attribute("id"), "guess-option-1")
        keys(Keys.END)
        last = len(guess_state()["result"]["candidates"]) - 1
        self.assertEqual(option().get_attribute("id"), f"guess-option-{last}")
        keys(Keys.HOME)
        self.assertEqual(option().get_attribute("id"), "guess-option-0")
        keys(Keys.ENTER)
        Page.wait(lambda: Page.text(READ_BITS) == "12")
        self.assertEqual(guess_state()["applied"], 0)
        # F6 again: back in the window, where the focus was.
        keys(Keys.F6)
        self.assertEqual(Page.focused_id(), READ_BITS)
        # The plot's switch by the keyboard too.
        keys(Keys.F6)
        keys(Keys.SPACE)
        self.assertEqual(browser().find_element(By.ID, "plot-toggle").get_attribute(
            "aria-expanded"), "false")

    def test_the_help_window_has_a_page_of_the_panels(self):
        Page.click(web_test.HELP)
        Page.wait(lambda: Page.state()["modal"] == "help")
        tabs = browser().find_elements(By.CSS_SELECTOR, "#help-tabs [role=tab]")
        self.assertEqual([t.text for t in tabs],
                         ["Input/Output", "Masking and Padding", "About", "More Settings",
                          "Plot and Guess"])
        tabs[3].click()
        ActionChains(browser()).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(tabs[4].get_attribute("aria-selected"), "true")
        text = browser().find_element(By.ID, "help-text")
        body = browser().execute_script("return document.getElementById('help-text').textContent")
        self.assertTrue(body.startswith("The panels under the window:"), body)
        for words in ["first 4096 units", "histogram", "first MiB", "Nothing stands out",
                      "F6"]:
            self.assertIn(words, body)
        self.assertNotIn("centred", text.get_attribute("class"))
        ActionChains(browser()).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(tabs[4].get_attribute("aria-selected"), "true")
        ActionChains(browser()).send_keys(Keys.ESCAPE).perform()
        Page.wait(lambda: Page.state()["modal"] is None)

    def test_the_guess_reads_the_first_mib_alone(self):
        # Past the first MiB the file is noise: a guess of the whole would not
        # stand out the same way; the slice read is 1 MiB.
        codes = [v & 0xFFF for v in sine(700000, 1500, 800, 8)]
        head = pack_msb(codes, 12)[:1 << 20]
        path = web_test.write_file("head.bin", head + random.Random(9).randbytes(3 << 20))
        browser().execute_script("""
            window.sliced = [];
            const slice = Blob.prototype.slice;
            Blob.prototype.slice = function (...args) {
              window.sliced.push([args[0], args[1]]);
              return slice.apply(this, args);
            };""")
        state = self.guess(path)
        self.assertEqual(state["result"]["bytes"], 1 << 20)
        self.assertIn([0, 1 << 20], browser().execute_script("return window.sliced"))
        self.assertTrue(state["result"]["standsOut"])
        self.assertEqual(state["result"]["candidates"][0]["width"], 12)
        print(f"guess of 1 MiB in the module: {state['elapsedMs']:.0f} ms", file=sys.stderr)


def setUpModule():
    web_test.setUpModule()


def tearDownModule():
    web_test.tearDownModule()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    web_test.SITE, web_test.TEST_SITE, web_test.CLI = sys.argv[1], sys.argv[2], sys.argv[3]
    started = time.time()
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print(f"web page, plot and guess: {result.testsRun - failed} passed, {failed} failed"
          f" ({time.time() - started:.1f} s)")
    sys.exit(1 if failed or result.testsRun == 0 else 0)
