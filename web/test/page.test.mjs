// The built page in Debian's Chromium, headless, as a user would use it:
// opened from file://, files chosen through #files, reports read off the
// page and held against the native tool's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { fixtures, nativeTool, webBuild } from './support.mjs';

const pageFile = path.join(webBuild, 'romsig.html');
const pageUrl = pathToFileURL(pageFile).href;
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
let browser;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'romsig-page-'));
  // Chromium's sandbox refuses to run as root.
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
});

after(async () => {
  await browser?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A fresh page: every request it makes is recorded and all but the page's
// own and the worker's blob are refused, and every value data-state takes
// on <body> is recorded from the very start.
async function openPage() {
  const page = await browser.newPage();
  const requests = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    requests.push(url);
    if (url === pageUrl || url.startsWith('blob:')) request.continue();
    else request.abort();
  });
  await page.evaluateOnNewDocument(() => {
    window.romsigStates = [];
    new MutationObserver(() => {
      const state = document.body && document.body.dataset.state;
      if (state && window.romsigStates.at(-1) !== state) window.romsigStates.push(state);
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-state'] });
  });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { page, requests };
}

async function choose(page, paths) {
  const input = await page.$('#files');
  await input.uploadFile(...paths);
}

async function reportsOf(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'done', { timeout: 60000 });
  return page.$$eval('pre.report', (pres) => pres.map((pre) => ({ name: pre.dataset.name, text: pre.textContent })));
}

function nativeReport(dir, name) {
  return execFileSync(nativeTool, [name], { cwd: dir, encoding: 'utf8' });
}

function assertOnlyThePageLoaded(requests) {
  assert.deepEqual(requests.filter((url) => url !== pageUrl && !url.startsWith('blob:')), []);
  assert.ok(requests.includes(pageUrl));
}

test('every fixture chosen at once gets the tool\'s report, in order', async () => {
  const names = fs.readdirSync(fixtures).filter((f) => f.endsWith('.bin')).sort();
  const { page, requests } = await openPage();
  await choose(page, names.map((n) => path.join(fixtures, n)));
  const shown = await reportsOf(page);
  assert.deepEqual(shown.map((r) => r.name), names);
  for (const { name, text } of shown) {
    assert.equal(text, fs.readFileSync(path.join(fixtures, name.replace(/\.bin$/, '.report')), 'utf8'), name);
  }
  assert.deepEqual(await page.evaluate(() => window.romsigStates), ['ready', 'busy', 'done']);
  assert.equal(await page.$eval('#download', (b) => b.disabled), false);
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('a 16 MiB image matches the native tool, and a file gone before it is read gets the read error', async () => {
  const big = path.join(scratch, 'flash 16M.bin');
  const gone = path.join(scratch, 'gone.bin');
  fs.writeFileSync(big, crypto.randomBytes(16 << 20));
  fs.writeFileSync(gone, crypto.randomBytes(1000));
  const { page, requests } = await openPage();
  await choose(page, [big, gone]);
  // The worker takes one file at a time, so this one is still unread.
  fs.rmSync(gone);
  const shown = await reportsOf(page);
  assert.deepEqual(shown.map((r) => r.name), ['flash 16M.bin', 'gone.bin']);
  assert.equal(shown[0].text, nativeReport(scratch, 'flash 16M.bin'));
  assert.equal(shown[1].text, '\nFile read error! \n\n');
  assert.deepEqual(await page.evaluate(() => window.romsigStates), ['ready', 'busy', 'done']);
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('two reports on a phone-sized and a desktop screen, saved as pictures', async () => {
  const { page } = await openPage();
  await choose(page, ['digits.bin', 'erased.bin'].map((n) => path.join(fixtures, n)));
  await reportsOf(page);
  await page.setViewport({ width: 900, height: 1100 });
  await page.screenshot({ path: path.join(webBuild, 'romsig-page.png'), fullPage: true });
  // On a narrow screen the report keeps its columns and scrolls sideways.
  await page.setViewport({ width: 380, height: 800 });
  const scrolls = await page.$eval('pre.report', (pre) => pre.scrollWidth > pre.clientWidth);
  assert.equal(scrolls, true);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  await page.screenshot({ path: path.join(webBuild, 'romsig-page-phone.png') });
  await page.close();
});

test('the comparison of a planted fault is romsig-compare\'s, with the differing signatures marked', async () => {
  const dir = path.join(fixtures, 'compare');
  const { page, requests } = await openPage();
  await (await page.$('#good')).uploadFile(path.join(dir, 'good.bin'));
  await (await page.$('#dump')).uploadFile(path.join(dir, 'd5-stuck-1.bin'));
  await page.waitForFunction(() => document.body.dataset.state === 'done');
  const text = await page.$eval('pre.comparison', (pre) => pre.textContent);
  assert.equal(text, fs.readFileSync(path.join(dir, 'd5-stuck-1.out'), 'utf8'));
  const marked = await page.$$eval('pre.comparison mark', (marks) => marks.map((m) => m.textContent.slice(0, 6)));
  assert.deepEqual(marked, ['Bit 5 ', 'Fluke ', 'Fluke ', 'Fluke ']);
  assert.equal(await page.$eval('pre.comparison .verdict', (v) => v.textContent), 'D5 stuck at 1\n');
  assert.deepEqual(await page.evaluate(() => window.romsigStates), ['ready', 'busy', 'done']);
  assertOnlyThePageLoaded(requests);
  await page.close();
});

// The native tool's report of `bytes` under `name`, from a file of that name.
function nativeReportOf(bytes, name) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  return nativeReport(dir, name);
}

test('Intel HEX and S-record files get the report of the image objcopy makes of them', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'text-'));
  fs.writeFileSync(path.join(dir, 'image.bin'), crypto.randomBytes(8192));
  const objcopy = (...args) => execFileSync('objcopy', args, { cwd: dir });
  objcopy('-I', 'binary', '-O', 'ihex', '--change-addresses', '0x4000', 'image.bin', 'u7.hex');
  objcopy('-I', 'ihex', '-O', 'srec', 'u7.hex', 'u7.s19');
  objcopy('-I', 'ihex', '-O', 'binary', '--gap-fill', '0xFF', 'u7.hex', 'from-hex.bin');
  objcopy('-I', 'srec', '-O', 'binary', '--gap-fill', '0xFF', 'u7.s19', 'from-srec.bin');
  // A record with a wrong checksum on line 3.
  const lines = fs.readFileSync(path.join(dir, 'u7.hex'), 'utf8').split(/\r?\n/);
  lines[2] = lines[2].slice(0, -2) + (lines[2].endsWith('00') ? '01' : '00');
  fs.writeFileSync(path.join(dir, 'bad.hex'), lines.join('\n'));

  const { page, requests } = await openPage();
  await choose(page, ['u7.hex', 'u7.s19', 'bad.hex'].map((n) => path.join(dir, n)));
  const shown = await reportsOf(page);
  const hexName = 'u7.hex [from Intel HEX, 0x4000-0x5FFF]';
  const srecName = 'u7.s19 [from S-record, 0x4000-0x5FFF]';
  assert.deepEqual(shown.map((r) => r.name), [hexName, srecName]);
  assert.equal(shown[0].text, nativeReportOf(fs.readFileSync(path.join(dir, 'from-hex.bin')), hexName));
  assert.equal(shown[1].text, nativeReportOf(fs.readFileSync(path.join(dir, 'from-srec.bin')), srecName));
  const bad = await page.$$eval('.card', (cards) =>
    cards.map((c) => ({ report: c.querySelector('pre.report') !== null, error: c.querySelector('.error')?.textContent })));
  assert.deepEqual(bad[2], { report: false, error: 'bad.hex line 3: checksum mismatch' });
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('even bytes, odd bytes and a range are the reports of the images Python slicing makes', async () => {
  const image = path.join(scratch, 'pair.bin');
  fs.writeFileSync(image, crypto.randomBytes(10001));
  const slice = (expression) =>
    execFileSync('python3', ['-c', `import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(${expression})`, image]);
  const { page, requests } = await openPage();
  await choose(page, [image]);
  await reportsOf(page);
  const done = () => page.waitForFunction(() => document.body.dataset.state === 'done');
  await page.click('.card button.even');
  await done();
  await page.click('.card button.odd');
  await done();
  await page.type('.card form.range input[name="start"]', '0x100');
  await page.type('.card form.range input[name="length"]', '4096');
  await page.click('.card form.range button[type="submit"]');
  await done();
  // Each view right after its card, below the views made before it.
  const shown = await reportsOf(page);
  const names = ['pair.bin', 'pair.bin [even]', 'pair.bin [odd]', 'pair.bin [0x100+0x1000]'];
  assert.deepEqual(shown.map((r) => r.name), names);
  const expected = ['d', 'd[0::2]', 'd[1::2]', 'd[0x100:0x100 + 4096]'];
  for (let k = 0; k < names.length; ++k) {
    assert.equal(shown[k].text, nativeReportOf(slice(expected[k]), names[k]), names[k]);
  }
  assert.deepEqual(await page.evaluate(() => window.romsigStates),
    ['ready', 'busy', 'done', 'busy', 'done', 'busy', 'done', 'busy', 'done']);
  // A range past the end is refused where it was asked for, with no card.
  await page.$eval('.card form.range input[name="start"]', (i) => { i.value = '10000'; });
  await page.$eval('.card form.range input[name="length"]', (i) => { i.value = '2'; });
  await page.click('.card form.range button[type="submit"]');
  assert.equal(await page.$eval('.card form.range .problem', (p) => p.textContent), 'not inside the image (10001 bytes)');
  assert.equal((await page.$$('pre.report')).length, 4);
  assertOnlyThePageLoaded(requests);
  await page.close();
});
