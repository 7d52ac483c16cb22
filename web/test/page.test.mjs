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
  assert.deepEqual(await page.evaluate(() => window.romsigStates), ['ready', 'busy', 'done']);
  assertOnlyThePageLoaded(requests);
  await page.close();
});
