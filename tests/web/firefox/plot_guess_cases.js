// SPDX-License-Identifier: MIT
// The plot of the first values and the layout guess in Firefox: the plot's
// values, pixels and histogram against the units computed here from the
// file's bytes, a redraw at a change of the settings, the guess on a 12-bit
// signed sine and on random bytes, and the keyboard alone. firefox_test.js
// runs them beside its own, with its helpers.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const kLine = [0x0a, 0x24, 0x6a];
const kBar = [0x3a, 0x6e, 0xa5];
const ids = { readBits: 1012, writeBits: 1022, pre: 1015, write8: 1023 };

// A deterministic sine with a little noise, as 12-bit two's-complement codes.
function sineCodes(count, amplitude, period, seed) {
  let state = seed;
  const noise = () => ((state = (state * 1103515245 + 12345) >>> 0) >>> 24) % 5 - 2;
  return Array.from({ length: count }, (_, i) =>
    (Math.round(amplitude * Math.sin((2 * Math.PI * i) / period)) + noise()) & 0xfff);
}

function packMsb(codes, width) {
  const out = [];
  let acc = 0;
  let bits = 0;
  for (const code of codes) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push((acc >>> bits) & 0xff);
    }
    acc &= (1 << bits) - 1;
  }
  if (bits) out.push((acc << (8 - bits)) & 0xff);
  return Buffer.from(out);
}

function histogram(values) {
  const low = Math.min(...values);
  const high = Math.max(...values);
  const width = Math.max(1, Math.ceil((high - low + 1) / 64));
  const counts = new Array(Math.floor((high - low) / width) + 1).fill(0);
  for (const v of values) counts[Math.floor((v - low) / width)] += 1;
  return { start: low, width, counts };
}

const rowOf = (v, r, lo, hi) => r.y + Math.round(((hi - Math.min(hi, Math.max(lo, v))) * (r.h - 1)) / (hi - lo));

function expectedColumns(values, r, lo, hi) {
  const n = values.length;
  const spans = [];
  for (let c = 0; c < r.w; ++c) {
    const a = Math.floor((c * n) / r.w);
    const b = Math.min(Math.max(a, Math.ceil(((c + 1) * n) / r.w) - 1) + 1, n - 1);
    const part = values.slice(a, b + 1);
    const top = rowOf(Math.max(...part), r, lo, hi);
    const bottom = rowOf(Math.min(...part), r, lo, hi);
    spans.push([top, bottom, bottom - top + 1]);
  }
  return spans;
}

// Per column of the rectangle: the first and last row of the colour, and
// how many rows have it.
function canvasColumns(page, id, rect, colour) {
  return page.evaluate((canvasId, r, rgb) => {
    const canvas = document.getElementById(canvasId);
    const pixels = canvas.getContext('2d').getImageData(r.x, r.y, r.w, r.h).data;
    const out = [];
    for (let c = 0; c < r.w; ++c) {
      let first = -1;
      let last = -1;
      let count = 0;
      for (let y = 0; y < r.h; ++y) {
        const at = (y * r.w + c) * 4;
        if (pixels[at] === rgb[0] && pixels[at + 1] === rgb[1] && pixels[at + 2] === rgb[2] &&
            pixels[at + 3] === 255) {
          if (first < 0) first = y + r.y;
          last = y + r.y;
          ++count;
        }
      }
      out.push([first, last, count]);
    }
    return out;
  }, id, rect, colour);
}

module.exports = ({ url, load, waitFor, text, typeInto, chooseInput, work }) => {
  const plotState = (page) => page.evaluate(() => SkelvanePage.plotState());
  const guessState = (page) => page.evaluate(() => SkelvanePage.guessState());
  const drawnAfter = async (page, drawn) => {
    await waitFor(page, (n) => {
      const s = SkelvanePage.plotState();
      return s.drawn > n && !s.pending;
    }, drawn);
    return plotState(page);
  };
  const write = (name, bytes) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    return file;
  };

  async function checkPlot(page, values, lo, hi) {
    const state = await plotState(page);
    assert.deepEqual(state.values, values);
    assert.deepEqual([state.lo, state.hi, state.min, state.max],
      [lo, hi, Math.min(...values), Math.max(...values)]);
    const got = await canvasColumns(page, 'plot-line', state.lineRect, kLine);
    assert.deepEqual(got, expectedColumns(values, state.lineRect, lo, hi));
    const bins = histogram(values);
    assert.deepEqual(state.bins, bins);
    const r = state.histogramRect;
    const bars = await canvasColumns(page, 'plot-histogram', r, kBar);
    const fullest = Math.max(...bins.counts);
    bins.counts.forEach((count, k) => {
      const x = Math.floor((k * r.w) / bins.counts.length);
      assert.equal(bars[x][2], Math.round((count * r.h) / fullest), `bin ${k}`);
    });
    const caption = await page.$eval('#plot-caption', (e) => e.textContent);
    assert.ok(caption.includes(`least ${Math.min(...values)}, greatest ${Math.max(...values)}`),
      caption);
  }

  async function guess(page, file) {
    const before = (await guessState(page)).guesses;
    await chooseInput(page, file);
    await waitFor(page, () => !document.getElementById('guess-button').disabled);
    await page.click('#guess-button');
    await waitFor(page, (n) => SkelvanePage.guessState().guesses > n, before);
    return guessState(page);
  }

  return {
    async thePlot(page) {
      await load(page, url());
      const codes = sineCodes(9000, 1500, 700, 3);
      const data = packMsb(codes, 12);
      const drawn = (await plotState(page)).drawn;
      await chooseInput(page, write('plot.bin', data));
      await drawnAfter(page, drawn);
      await waitFor(page, () => SkelvanePage.plotState().values.length === 4096);
      const words = Array.from({ length: 4096 }, (_, i) => data.readUInt16BE(2 * i));
      await checkPlot(page, words, 0, 65535);
      // A change of the settings redraws it.
      const again = (await plotState(page)).drawn;
      await typeInto(page, ids.readBits, '12');
      await drawnAfter(page, again);
      await checkPlot(page, codes.slice(0, 4096), 0, 65535);
      const third = (await plotState(page)).drawn;
      await page.click(`#c${ids.write8}`);
      await drawnAfter(page, third);
      await checkPlot(page, codes.slice(0, 4096).map((c) => c & 0xff), 0, 255);
      // Hidden, and by its button's name.
      await page.click('#plot-toggle');
      assert.deepEqual(await page.$eval('#plot-toggle', (e) =>
        [e.textContent, e.getAttribute('aria-expanded'),
          document.getElementById('plot-figure').hidden]), ['Show the plot', 'false', true]);
    },

    async theGuessOfASignedSine(page) {
      await load(page, url());
      const codes = sineCodes(800000, 1800, 900, 5);
      const state = await guess(page, write('sine12.bin', packMsb(codes, 12)));
      const { result } = state;
      assert.equal(result.bytes, 1 << 20);
      assert.ok(result.standsOut);
      const best = result.candidates[0];
      assert.deepEqual([best.width, best.signed, best.bitOrder, best.format, best.skipBytes],
        [12, true, 'msb', '', 0]);
      assert.deepEqual(best.values, codes.slice(0, 256).map((c) => (c >= 2048 ? c - 4096 : c)));
      await page.click(`#c${ids.write8}`);
      await page.click('#guess-option-0');
      await waitFor(page, () => SkelvanePage.getText(1012) === '12');
      assert.deepEqual([await text(page, ids.writeBits), await text(page, ids.pre)], ['16', '4']);
      // Sign padding, which the window lacks, is set in the panel.
      assert.deepEqual((await guessState(page)).unset, []);
      await waitFor(page, () => document.getElementById('panel-sign').checked);
      const said = await page.$eval('#guess-set', (e) => e.textContent);
      assert.ok(said.includes('Set in "More settings": sign padding.'), said);
      assert.ok(!said.includes('Not set'), said);
    },

    async randomBytesStandOutInNothing(page) {
      await load(page, url());
      const bytes = Buffer.alloc(1 << 20);
      let state = 77;
      for (let i = 0; i < bytes.length; ++i) {
        bytes[i] = (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
      }
      const { result } = await guess(page, write('noise.bin', bytes));
      assert.equal(result.standsOut, false);
      const status = await page.$eval('#guess-status', (e) => e.textContent);
      assert.ok(status.startsWith('Nothing stands out'), status);
      assert.equal(await page.$eval('#guess-list', (e) => e.hidden), true);
      assert.equal(await text(page, ids.readBits), '16');
    },

    async theGuessByTheKeyboard(page) {
      await load(page, url());
      await chooseInput(page, write('keys.bin', packMsb(sineCodes(100000, 1500, 800, 9), 12)));
      await waitFor(page, () => !document.getElementById('guess-button').disabled);
      await page.focus(`#c${ids.readBits}`);
      const active = () => page.evaluate(() => {
        const e = document.activeElement;
        return [e.id, e.getAttribute('aria-label') || e.textContent];
      });
      await page.keyboard.press('F6');
      assert.deepEqual(await active(), ['plot-toggle', 'Hide the plot']);
      await page.keyboard.press('Tab');
      assert.deepEqual(await active(), ['guess-button', 'Guess the layout']);
      await page.keyboard.press('Enter');
      await waitFor(page, () => document.activeElement.id === 'guess-list');
      assert.equal((await active())[1], 'Guessed layouts');
      const option = () => page.evaluate(() => {
        const e = document.getElementById(
          document.getElementById('guess-list').getAttribute('aria-activedescendant'));
        return [e.id, e.getAttribute('aria-label'), e.getAttribute('aria-selected')];
      });
      const [first, label, selected] = await option();
      assert.deepEqual([first, selected], ['guess-option-0', 'true']);
      assert.ok(label.startsWith('12-bit signed'), label);
      await page.keyboard.press('ArrowDown');
      assert.equal((await option())[0], 'guess-option-1');
      await page.keyboard.press('ArrowUp');
      assert.equal((await option())[0], 'guess-option-0');
      await page.keyboard.press('Enter');
      await waitFor(page, () => SkelvanePage.getText(1012) === '12');
      await page.keyboard.press('F6');
      assert.equal(await page.evaluate(() => document.activeElement.id), `c${ids.readBits}`);
    },
  };
};
