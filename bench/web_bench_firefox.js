// SPDX-License-Identifier: MIT
// Whole runs of the web page in Firefox (Debian's firefox-esr) for
// bench/web_bench.py: from the click on Manipulate to the download complete
// on disk. Driven by puppeteer-core from tests/web/firefox/node_modules
// (`npm ci` there first). Prints one JSON line a run: the page's figures
// (SkelvanePage.state().runs) and the time the download was complete (ms
// since the epoch).
//   node web_bench_firefox.js SITE_DIR INPUT N M RUNS
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'firefox', 'node_modules',
  'puppeteer-core'));

const [site, input, n, m, runs] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function until(page, expression, ...args) {
  const deadline = Date.now() + 300000;
  while (!(await page.evaluate(expression, ...args).catch(() => false))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
    await sleep(10);
  }
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-firefox-bench-'));
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '--directory',
    site, String(port)], { stdio: 'ignore' });
  await sleep(500);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(work, 'profile'),
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
      'browser.download.start_downloads_in_tmp_dir': false,
    },
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/?module=simd#r=${n}&w=${m}`);
    await until(page, () => document.body.classList.contains('ready'));
    await page.evaluate(() => document.getElementById('splash').dispatchEvent(
      new MouseEvent('mouseup', { button: 0, bubbles: true })));
    await (await page.$('#file-picker')).uploadFile(input);
    await until(page, (name) => SkelvanePage.getText(1000) === name, path.basename(input));
    for (let r = 0; r < Number(runs); ++r) {
      const name = `out-${r}.bin`;
      const target = path.join(downloads, name);
      await page.evaluate((text) => {
        const edit = document.getElementById('c1001');
        edit.value = text;
        edit.dispatchEvent(new Event('input', { bubbles: true }));
        edit.dispatchEvent(new Event('change', { bubbles: true }));
      }, name);
      await page.click('#c1001');
      await page.keyboard.press('Tab');
      const before = await page.evaluate(() => SkelvanePage.state().runs.finished);
      await page.click('#c1028');
      await until(page, (b) => SkelvanePage.state().runs.finished > b, before);
      const figures = await page.evaluate(() => SkelvanePage.state().runs);
      // Firefox makes the file at once, empty, and fills it from a .part
      // beside it: the download is complete when the .part is gone and the
      // file has the run's bytes.
      const deadline = Date.now() + 300000;
      const whole = () => fs.existsSync(target) && !fs.existsSync(`${target}.part`) &&
        fs.statSync(target).size === figures.bytes;
      while (!whole()) {
        if (Date.now() > deadline) throw new Error('the download did not end');
        await sleep(2);
      }
      const complete = Date.now();
      console.log(JSON.stringify({ runs: figures, complete, size: fs.statSync(target).size }));
      fs.rmSync(target);
    }
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
