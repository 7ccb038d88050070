// SPDX-License-Identifier: MIT
// The web page's main scenarios in Firefox (Debian's firefox-esr), driven
// by puppeteer-core over WebDriver BiDi: the start state, a rule, a whole run
// against the command-line program's output, a failure, the settings in the
// address, the panel "More settings" (each setting into the address and the
// command line, an address restoring it, a mipi-raw12 run to known values, a
// fields fault refusing the run, its keys), a reload with the server
// stopped; and the plot and the layout guess (plot_guess_cases.js).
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
    // A padding the page does not have: the rest is taken, and a note
    // that screen readers announce says what was not. A load afresh, not a
    // change of the fragment alone.
    await page.goto('about:blank');
    await load(page, `${url()}#r=12&p=2&pre=1`);
    assert.equal(await text(page, ids.pre), '1');
    assert.equal(await checked(page, ids.padOnes), false);
    const note = await page.$eval('#address-note', (e) => [e.getAttribute('role'), e.textContent]);
    assert.deepEqual(note, ['status', "Not applied from the address: p=2: the padding is 0's, 1's"
      + ' or sign, and it is 0\'s.']);
  },

  async eachPanelSettingIntoTheAddress(page) {
    await load(page, url());
    await page.evaluate(() => { document.getElementById('more-settings').open = true; });
    const hash = () => page.evaluate(() => window.location.hash);
    const command = () => page.$eval('#command-line', (e) => e.textContent);
    // Each setting as a user changes it, then its pair and its option.
    const steps = [
      [() => page.select('#panel-format', 'iq12'), '&format=iq12', ' --format iq12'],
      [() => page.select('#panel-format', ''), '', ''],
      [async () => { await page.click('#panel-fields'); await page.keyboard.type('2*12s'); },
        '&fields=2*12s', " --fields '2*12s'"],
      [() => page.select('#panel-bit-order', 'lsb'), '&bit-order=lsb', ' --bit-order lsb'],
      [() => page.select('#panel-input-order', 'big16'), '&input-order=big16',
        ' --input-order big16'],
      [() => page.select('#panel-unit-order', 'little'), '&unit-order=little',
        ' --unit-order little'],
      [() => page.click('#panel-sign'), '&p=sign', ' -p sign'],
      [async () => { await page.click('#panel-skip'); await page.keyboard.type('2M'); },
        '&skip=2M', ' --skip 2M'],
      [async () => { await page.click('#panel-count'); await page.keyboard.type('9'); },
        '&count=9', ' --count 9'],
    ];
    for (const [act, pair, option] of steps) {
      await act();
      if (!pair) continue;
      await waitFor(page, (p) => window.location.hash.includes(p), pair);
      assert.ok((await command()).includes(option), await command());
    }
    assert.equal(await hash(), '#r=16&w=16&m=1111111111111111&o=and&p=sign&pre=0&post=0'
      + '&fields=2*12s&bit-order=lsb&input-order=big16&unit-order=little&skip=2M&count=9');
    assert.equal(await command(), "quorril-cli -p sign --fields '2*12s' --input-order big16"
      + ' --bit-order lsb --unit-order little --skip 2M --count 9 INPUT OUTPUT');
    assert.equal(await page.$eval('#panel-error', (e) => e.textContent), '');
  },

  async theRecordsPanel(page) {
    // The panel's settings from the address, into the command line shown.
    await load(page, `${url()}#w=16&p=sign&format=mipi-raw12&unit-order=little&skip=3`);
    const panel = () => page.evaluate(() => ['panel-format', 'panel-unit-order', 'panel-skip']
      .map((id) => document.getElementById(id).value)
      .concat(document.getElementById('panel-sign').checked));
    assert.deepEqual(await panel(), ['mipi-raw12', 'little', '3', true]);
    assert.equal(await page.$eval('#command-line', (e) => e.textContent),
      'quorril-cli -p sign --format mipi-raw12 --unit-order little --skip 3 INPUT OUTPUT');
    // A mipi-raw12 file of known values, after a 3-byte header, runs to
    // exactly those values, sign-extended, in little-endian 16-bit units.
    const values = [];
    for (let i = 0; i < 2 * 300001; ++i) values.push((i * 2654435761) >>> 20);
    const packed = Buffer.alloc(3 + values.length / 2 * 3);
    packed.write('HDR');
    for (let i = 0; i < values.length; i += 2) {
      const [a, b] = [values[i], values[i + 1]];
      packed.set([a >> 4, b >> 4, (a & 0xf) | (b & 0xf) << 4], 3 + i / 2 * 3);
    }
    const file = path.join(work, 'raw12.bin');
    fs.writeFileSync(file, packed);
    await chooseInput(page, file);
    const expected = Buffer.alloc(values.length * 2);
    values.forEach((v, i) => expected.writeUInt16LE(v & 0x800 ? v | 0xf000 : v, 2 * i));
    const got = await runAndDownload(page, 'raw12-out.bin');
    assert.ok(got.equals(expected), `the download differs (${got.length}, ${expected.length})`);
    // A fields error, named at its control, and Manipulate refused.
    await page.select('#panel-format', '');
    await page.click('#panel-fields');
    await page.keyboard.type('12,40s');
    await waitFor(page, () => document.getElementById('panel-error').textContent !== '');
    assert.ok((await page.$eval('#panel-error', (e) => e.textContent))
      .startsWith("fields: '12,40s' has '40s' at 3: a field's width is 1 to 32"));
    assert.equal(await page.$eval('#panel-fields', (e) => e.getAttribute('aria-invalid')), 'true');
    const before = await page.evaluate(() => SkelvanePage.state().runs.finished);
    await page.click(`#c${ids.manipulate}`);
    await waitFor(page, () => SkelvanePage.state().modal === 'warning');
    const warning = await page.evaluate(() => SkelvanePage.warnings().pop());
    assert.ok(warning.text.startsWith('The settings cannot be run:\nfields:'), warning.text);
    assert.equal(await page.evaluate(() => SkelvanePage.state().runs.finished), before);
    // Keyboard alone: Alt+S from the window to the panel, Escape back.
    await page.keyboard.press('Escape');
    await waitFor(page, () => SkelvanePage.state().modal === null);
    await page.click(`#c${ids.readBits}`);
    await waitFor(page, (id) => document.activeElement.id === id, `c${ids.readBits}`);
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Alt');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'panel-format');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), `c${ids.readBits}`);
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
// The plot of the first values and the layout guess.
Object.assign(tests, require('./plot_guess_cases.js')({
  url, load, waitFor, text, typeInto, chooseInput, work,
}));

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
