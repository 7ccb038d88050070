// SPDX-License-Identifier: MIT
// The web page's main scenarios in Firefox (Debian's firefox-esr), driven
// by puppeteer-core over WebDriver BiDi: the start state, a rule, a whole run
// against the command-line program's output, a failure, the settings in the
// address, and a reload with the server stopped.
//   node firefox_test.js SITE_DIR QUORRIL_CLI
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [site, cli] = process.argv.slice(2);
if (!site || !cli) {
  console.error('usage: node firefox_test.js SITE_DIR QUORRIL_CLI');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-firefox-'));
let port = 0;
let server = null;

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
}

async function startServer() {
  server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '--directory', site,
    String(port)], { stdio: 'ignore' });
  for (let i = 0; i < 100; ++i) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (up) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the server did not start');
}

function stopServer() {
  return new Promise((resolve) => { server.once('exit', resolve); server.kill(); });
}

const url = () => `http://127.0.0.1:${port}/`;
const cliOutput = (...args) => execFileSync(cli, ['-q', ...args], { maxBuffer: 1 << 30 });
const ids = {
  inputPath: 1000, outputPath: 1001, opXor: 1011, readBits: 1012, read8: 1013, pre: 1015,
  post: 1016, padOnes: 1018, write8: 1023, manipulate: 1028, preview: 1032, maskFirst: 1037,
};

// Polls with evaluate rather than waitForFunction: the latter compiles its
// predicate in the page with Function(), which the page's content policy
// blocks in Firefox releases before 141.
async function waitFor(page, expression, ...args) {
  const deadline = Date.now() + 60000;
  for (;;) {
    let last = null;
    try {
      if (await page.evaluate(expression, ...args)) return;
    } catch (error) {
      last = error;  // a navigation under way: the next poll sees the new page
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${expression}`, last ? { cause: last } : undefined);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function load(page, address) {
  await page.goto(address);
  await waitFor(page, () => document.body.classList.contains('ready'));
  await page.evaluate(() => {
    if (SkelvanePage.state().modal === 'splash') document.getElementById('splash').dispatchEvent(
      new MouseEvent('mouseup', { button: 0, bubbles: true }));
  });
  await waitFor(page, () => SkelvanePage.state().modal === null);
}

const text = (page, id) => page.evaluate((i) => SkelvanePage.getText(i), id);
const checked = (page, id) => page.evaluate((i) => document.getElementById(`c${i}`).checked, id);

async function typeInto(page, id, value) {
  const edit = await page.$(`#c${id}`);
  await edit.click();
  await edit.evaluate((e) => e.select());
  await page.keyboard.press('Backspace');
  await edit.type(value);
  await page.keyboard.press('Tab');
}

async function chooseInput(page, file) {
  const picker = await page.$('#file-picker');
  await picker.uploadFile(file);
  await waitFor(page, (name) => SkelvanePage.getText(1000) === name, path.basename(file));
}

// A run from Manipulate to its download: the download's bytes.
async function runAndDownload(page, name) {
  await typeInto(page, ids.outputPath, name);
  const before = await page.evaluate(() => SkelvanePage.state().runs.finished);
  await page.click(`#c${ids.manipulate}`);
  await waitFor(page, (n) => SkelvanePage.state().runs.finished > n, before);
  const encoded = await page.evaluate(async () => {
    const bytes = new Uint8Array(await SkelvanePage.lastDownload().arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  });
  return Buffer.from(encoded, 'base64');
}

// The sizes of the files of the page's storage that hold runs' outputs.
const storedSizes = (page) => page.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle('run-output', { create: true });
  const sizes = [];
  for await (const handle of folder.values()) sizes.push((await handle.getFile()).size);
  return sizes;
});

// Waits until the page's storage holds outputs of these sizes alone: the
// stale ones go after a run's end.
async function waitForStored(page, sizes) {
  const deadline = Date.now() + 10000;
  let found = null;
  while (JSON.stringify(found = await storedSizes(page)) !== JSON.stringify(sizes)) {
    if (Date.now() > deadline) assert.deepEqual(found, sizes, 'the outputs stored');
    await new Promise((r) => setTimeout(r, 20));
  }
}

function writeInput(name, size, seed) {
  const file = path.join(work, name);
  const bytes = Buffer.alloc(size);
  let state = seed;
  for (let i = 0; i < size; ++i) bytes[i] = (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
  fs.writeFileSync(file, bytes);
  return file;
}

const tests = {
  async startState(page) {
    await load(page, url());
    assert.equal(await page.evaluate(() => document.activeElement.dataset.id), '1000');
    assert.deepEqual(await Promise.all([ids.readBits, ids.pre, ids.post].map((i) => text(page, i))),
      ['16', '0', '0']);
    assert.equal(await text(page, ids.preview), Array(16).fill('X').join(' '));
    const build = await page.evaluate(() => SkelvanePage.state().build);
    assert.equal(build.script, 'skelvane-simd.js', JSON.stringify(build));
  },

  async aRule(page) {
    await load(page, url());
    await page.click(`#c${ids.read8}`);
    assert.deepEqual([await text(page, ids.pre), await text(page, ids.post)], ['8', '0']);
    await typeInto(page, ids.pre, '3');
    assert.deepEqual([await text(page, ids.pre), await text(page, ids.post)], ['3', '5']);
    assert.equal(await text(page, ids.preview), '0 0 0 X X X X X X X X 0 0 0 0 0');
    await typeInto(page, ids.readBits, '40');
    assert.equal(await text(page, ids.readBits), '32');
  },

  async aWholeRun(page) {
    await load(page, url());
    // Two slices and a part, so that groups cross the slices' edges.
    const file = writeInput('input.bin', (8 << 20) + 5, 15);
    await chooseInput(page, file);
    await typeInto(page, ids.readBits, '12');
    await typeInto(page, ids.pre, '1');
    await page.click(`#c${ids.padOnes}`);
    await page.click(`#c${ids.opXor}`);
    await page.click(`#c${ids.maskFirst}`);
    const got = await runAndDownload(page, 'result.bin');
    const expected = cliOutput('-r', '12', '-w', '16', '--pre', '1', '--post', '3', '-p', '1',
      '-o', 'xor', '-m', '011111111111', file, '-');
    assert.ok(got.equals(expected), `the download differs (${got.length}, ${expected.length})`);
    const shown = await page.evaluate(() => SkelvanePage.state().progress);
    assert.equal(shown[shown.length - 1], 0);
    assert.ok(Math.max(...shown) >= 100);
  },

  async runsOfEverySize(page) {
    // One after another in one page, groups across the slices' edges:
    // each exact, and the page's storage left with the last output alone.
    await load(page, url());
    const slice = await page.evaluate(() => SkelvanePage.state().sliceBytes);
    await typeInto(page, ids.readBits, '12');
    for (const size of [0, 1, 2, 4097, slice - 1, slice + 1, 3 * slice + 7]) {
      const file = writeInput(`sized-${size}.bin`, size, size + 1);
      await chooseInput(page, file);
      const got = await runAndDownload(page, `sized-${size}-out.bin`);
      const expected = cliOutput('-r', '12', '-w', '16', file, '-');
      assert.ok(got.equals(expected), `${size} bytes: the download differs (${got.length}, ${expected.length})`);
      assert.equal(await page.evaluate(() => SkelvanePage.state().runs.sink), 'storage');
      await waitForStored(page, [expected.length]);
    }
  },

  async aReadThatFailsMidway(page) {
    // The second of three slices fails: the box says so, nothing is
    // offered, no part stays stored, and the next run is whole.
    await load(page, url());
    const slice = await page.evaluate(() => SkelvanePage.state().sliceBytes);
    const file = writeInput('midway.bin', 3 * slice + 5, 47);
    await chooseInput(page, file);
    const first = await runAndDownload(page, 'midway-first.bin');
    const answer = await page.evaluate(() => SkelvanePage.askWorker({ type: 'failReadAt', slice: 1 }));
    assert.equal(answer.type, 'failing');
    await typeInto(page, ids.outputPath, 'midway-out.bin');
    const before = await page.evaluate(() => SkelvanePage.state().runs.finished);
    await page.click(`#c${ids.manipulate}`);
    await waitFor(page, (n) => SkelvanePage.state().runs.finished > n, before);
    await waitFor(page, () => SkelvanePage.state().modal === 'warning');
    const warning = await page.evaluate(() => SkelvanePage.warnings()[0]);
    assert.ok(/^I\/O error!\n\nError: {2}Read failed!\nNotReadableError: /.test(warning.text),
      warning.text);
    assert.equal(await page.evaluate(() => SkelvanePage.lastDownload().size), first.length,
      'a download was offered for the failed run');
    await waitForStored(page, [first.length]);
    await page.evaluate(() => document.getElementById('warning-ok').click());
    await waitFor(page, () => SkelvanePage.state().modal === null);
    assert.ok((await runAndDownload(page, 'midway-out.bin')).equals(first));
  },

  async aFailure(page) {
    await load(page, url());
    await typeInto(page, ids.outputPath, 'out.bin');
    await page.click(`#c${ids.manipulate}`);
    await waitFor(page, () => SkelvanePage.state().modal === 'warning');
    const warning = await page.evaluate(() => SkelvanePage.warnings()[0]);
    assert.equal(warning.caption, 'Problem...');
    assert.ok(warning.text.startsWith('File Error!\n\nError:  Cannot open input file!\n'),
      warning.text);
  },

  async theAddress(page) {
    await load(page, `${url()}#r=12&w=8&m=0x5a5&o=xor&p=1`);
    assert.equal(await text(page, ids.readBits), '12');
    assert.equal(await checked(page, ids.opXor), true);
    const command = await page.$eval('#command-line', (e) => e.textContent);
    // 12 bits into 8: the four boxes of the bits the unit drops are off and
    // keep their state, as a user could not click them either.
    assert.equal(command, 'quorril-cli -r 12 -w 8 -m 111110100101 -o xor INPUT OUTPUT');
    await page.click(`#c${ids.read8}`);
    const hash = await page.evaluate(() => window.location.hash);
    assert.ok(hash.startsWith('#r=8&w=8&'), hash);
    // A padding the window does not have: the rest is taken, and a note
    // that screen readers announce says what was not. A load afresh, not a
    // change of the fragment alone.
    await page.goto('about:blank');
    await load(page, `${url()}#r=12&p=sign&pre=1`);
    assert.equal(await text(page, ids.pre), '1');
    assert.equal(await checked(page, ids.padOnes), false);
    const note = await page.$eval('#address-note', (e) => [e.getAttribute('role'), e.textContent]);
    assert.deepEqual(note, ['status', "Not applied from the address: p=sign: this window pads with"
      + " 0's or 1's (quorril-cli -p sign copies the sign bit), and the padding is 0's."]);
  },

  async anOfflineReload(page) {
    await load(page, url());
    // Every file of the site but the service worker, and the page's './'.
    const files = fs.readdirSync(site).length;
    await page.evaluate(async (count) => {
      await navigator.serviceWorker.ready;
      const cache = await caches.open('skelvane-page');
      while ((await cache.keys()).length < count) await new Promise((r) => setTimeout(r, 50));
    }, files);
    const file = writeInput('offline.bin', 70001, 9);
    await stopServer();
    try {
      await page.reload();
      await waitFor(page, () => document.body.classList.contains('ready'));
      await load(page, page.url());
      await chooseInput(page, file);
      await typeInto(page, ids.readBits, '5');
      const got = await runAndDownload(page, 'offline-out.bin');
      assert.ok(got.equals(cliOutput('-r', '5', '-w', '16', '--pre', '11', file, '-')));
    } finally {
      await startServer();
    }
  },
};

(async () => {
  const started = Date.now();
  port = await freePort();
  await startServer();
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(work, 'profile'),
    extraPrefsFirefox: { 'dom.serviceWorkers.testing.enabled': true },
  });
  let passed = 0;
  let failed = 0;
  try {
    for (const [name, test] of Object.entries(tests)) {
      const page = await browser.newPage();
      try {
        await test(page);
        console.log(`${name} ... ok`);
        ++passed;
      } catch (error) {
        console.log(`${name} ... FAIL\n${error.stack}${error.cause ? `\ncause: ${error.cause.stack || error.cause}` : ''}`);
        ++failed;
      } finally {
        await page.close();
      }
    }
  } finally {
    await browser.close();
    await stopServer();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`firefox: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  process.exit(failed || passed === 0 ? 1 : 0);
})();
