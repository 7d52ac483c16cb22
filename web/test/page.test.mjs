// The built page in Debian's Chromium, headless, as a user would use it:
// opened from file://, files chosen through #files, reports read off the
// page and held against the native tool's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { fixtures, nativeTool, unbroken, webBuild } from './support.mjs';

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
// `cores`, where given, is what the page is told the machine has: it
// starts one worker, two or three by it. With `narrow`, the page is told
// the browser has no 128-bit WebAssembly instructions. With `early`, it
// does not wait for the page's workers to be ready.
async function openPage({ cores, narrow = false, early = false } = {}) {
  const page = await browser.newPage();
  if (cores !== undefined) {
    await page.evaluateOnNewDocument((n) => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n });
    }, cores);
  }
  if (narrow) await page.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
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
  if (!early) await page.waitForFunction(() => document.body.dataset.state === 'ready');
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

const nativeCompare = path.join(path.dirname(nativeTool), 'romsig-compare');

const settled = (page) => page.waitForFunction(() => document.body.dataset.state === 'done', { timeout: 120000 });

// What the page saves when `click` is done, read back whole.
async function downloaded(page, click, name) {
  const dir = fs.mkdtempSync(path.join(scratch, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await click();
  const file = path.join(dir, name);
  for (let k = 0; k < 200 && !fs.existsSync(file); ++k) await new Promise((r) => setTimeout(r, 50));
  return fs.readFileSync(file, 'utf8');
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

test('a 16 MiB image matches the native tool on one to six workers, with and without 128-bit instructions, and a file gone before it is read gets the read error', async () => {
  const big = path.join(scratch, 'flash 16M.bin');
  const gone = path.join(scratch, 'gone.bin');
  // Not a whole number of the pieces it is read in.
  fs.writeFileSync(big, crypto.randomBytes((16 << 20) + 7));
  const expected = nativeReport(scratch, 'flash 16M.bin');
  // One worker alone; a second; a reader and one between; a reader and two
  // between; two readers and two between. Without the 128-bit instructions
  // the core feeds every part: alone, and shared out.
  const layouts = [[1, 2, 3, 5, 6].map((cores) => ({ cores })), { cores: 1, narrow: true }, { cores: 6, narrow: true }].flat();
  for (const layout of layouts) {
    const cores = `${layout.cores} cores${layout.narrow ? ', narrow' : ''}`;
    // Large enough to be shared out as the big one is: its read fails on the way.
    fs.writeFileSync(gone, crypto.randomBytes(5 << 20));
    const { page, requests } = await openPage(layout);
    await choose(page, [big, gone]);
    // The worker takes one file at a time, so this one is still unread.
    fs.rmSync(gone);
    const shown = await reportsOf(page);
    assert.deepEqual(shown.map((r) => r.name), ['flash 16M.bin', 'gone.bin']);
    assert.equal(shown[0].text, expected, cores);
    assert.equal(shown[1].text, '\nFile read error! \n\n');
    assert.deepEqual(await page.evaluate(() => window.romsigStates), ['ready', 'busy', 'done']);
    assertOnlyThePageLoaded(requests);
    await page.close();
  }
});

test('files chosen as the page opens, before its workers are ready, get the tool\'s reports', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'early-'));
  fs.copyFileSync(path.join(fixtures, 'digits.bin'), path.join(dir, 'digits.bin'));
  // Large enough to be shared out among the workers.
  fs.writeFileSync(path.join(dir, 'shared.bin'), crypto.randomBytes((4 << 20) + 3));
  const names = ['digits.bin', 'shared.bin'];
  for (const cores of [1, 2, 6]) {
    for (let run = 0; run < 3; ++run) {
      const { page } = await openPage({ cores, early: true });
      await choose(page, names.map((n) => path.join(dir, n)));
      const shown = await reportsOf(page);
      assert.deepEqual(shown.map((r) => r.text), names.map((n) => nativeReport(dir, n)), `${cores} cores`);
      await page.close();
    }
  }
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

test('on a phone no text is under 12 px, a report or comparison too wide is its values a row each, nothing scrolls sideways, the summary is a list, and Copy and Download give the reports whole', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'phone-'));
  const long = 'a rather long file name of a dump read at the bench, board 2, position U17.bin';
  fs.copyFileSync(path.join(fixtures, 'digits.bin'), path.join(dir, 'digits.bin'));
  fs.writeFileSync(path.join(dir, long), crypto.randomBytes(4096));
  const { page } = await openPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true });
  await choose(page, [path.join(dir, 'digits.bin'), path.join(dir, long)]);
  await reportsOf(page);
  await (await page.$('#good')).uploadFile(path.join(fixtures, 'compare/good.bin'));
  await (await page.$('#dump')).uploadFile(path.join(fixtures, 'compare/d5-stuck-1.bin'));
  await settled(page);
  const layout = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth <= window.innerWidth,
    cards: Array.from(document.querySelectorAll('.card'), (c) => c.getBoundingClientRect().right <= window.innerWidth),
    // A report too wide at 12 px is its values, a row each, and nothing of them scrolls;
    // the comparison too wide scrolls within itself, and the keyboard reaches it.
    boxes: Array.from(document.querySelectorAll('pre.report, pre.comparison'),
      (p) => (p.classList.contains('folded') && !p.nextElementSibling.hidden) || p.scrollWidth <= p.clientWidth),
    folded: Array.from(document.querySelectorAll('pre.report, pre.comparison'), (p) => p.classList.contains('folded')),
    // Nothing of a report's values past its card's edge, nor two of them on one another.
    past: Array.from(document.querySelectorAll('.report-narrow *, .comparison-narrow *'), (e) => e).filter((e) => {
      const box = e.closest('.report-narrow, .comparison-narrow'), style = getComputedStyle(box), r = e.getBoundingClientRect();
      const edge = box.getBoundingClientRect().right - parseFloat(style.paddingRight);
      return r.width > 0 && r.right > edge + 1;
    }).map((e) => `${e.tagName} ${e.textContent.slice(0, 20)}`),
    overlaps: Array.from(document.querySelectorAll('.report-narrow dt'), (dt) => {
      const a = dt.getBoundingClientRect(), b = dt.nextElementSibling.getBoundingClientRect();
      return a.right <= b.left + 1;
    }).filter((ok) => !ok).length,
    sideways: Array.from(document.querySelectorAll('main *'), (e) => e).filter((e) => e.getClientRects().length
      && !['INPUT', 'SELECT'].includes(e.tagName) && !e.closest('pre.folded')
      && e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible')
      .map((e) => e.tagName + '.' + e.className),
    smallest: Math.min(...Array.from(document.querySelectorAll('body *'), (e) => {
      const own = Array.from(e.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
      return own && e.getClientRects().length ? parseFloat(getComputedStyle(e).fontSize) : Infinity;
    })),
    list: Array.from(document.querySelectorAll('table.summary tbody tr'), (tr) => [getComputedStyle(tr).display,
      tr.cells[0].getBoundingClientRect().top === tr.cells[1].getBoundingClientRect().top,
      tr.cells[5].getClientRects().length]),
    // No line but a name's wraps: the box is as tall as its lines.
    rows: Array.from(document.querySelectorAll('pre'), (p) => p).filter((p) => p.getClientRects().length > 0 && !p.classList.contains('folded')).map((p) => {
      const lines = p.textContent.split('\n').length - 1;
      const style = getComputedStyle(p);
      const height = p.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      return { name: p.dataset.name ?? 'comparison', lines, shown: Math.round(height / parseFloat(style.lineHeight)) };
    }),
  }));
  assert.equal(layout.page, true);
  assert.deepEqual(layout.cards, [true, true]);
  assert.deepEqual(layout.boxes, [true, true, true]);
  assert.deepEqual(layout.folded, [true, true, true]);
  // The comparison's words as the tool's lines, and both images' signatures, those that differ marked.
  const compared = JSON.parse(spawnSync(nativeCompare, ['--json', 'good.bin', 'd5-stuck-1.bin'],
    { cwd: path.join(fixtures, 'compare'), encoding: 'utf8' }).stdout);
  const words = compared.lines.slice(0, compared.lines.findIndex((l) => l.text === '')).map((l) => l.text);
  assert.deepEqual(await page.$$eval('.comparison-narrow .words > *', (es) => es.map((e) => e.textContent)), words);
  const sides = await page.$$eval('.comparison-narrow table.sides tbody tr', (trs) => trs.map((tr) =>
    [tr.cells[0].textContent, tr.cells[1].textContent, tr.cells[2].textContent, tr.querySelector('mark') !== null]));
  assert.deepEqual(sides.slice(0, 3), [
    ['D0 CatBox', compared.good.bits[0].catbox_chars, compared.dump.bits[0].catbox_chars, false],
    ['D0 6502NOP', compared.good.bits[0].nop6502_chars, compared.dump.bits[0].nop6502_chars, false],
    ['D0 Fluke 9100', compared.good.bits[0].fluke9100.toUpperCase(), compared.dump.bits[0].fluke9100.toUpperCase(), false]]);
  assert.deepEqual(sides.filter((r) => r[3]).map((r) => r[0]),
    ['D5 CatBox', 'D5 6502NOP', 'D5 Fluke 9100', 'Fluke 9100 signature', 'Fluke 9100 signature backwards', 'Fluke 9010 signature']);
  assert.deepEqual(layout.sideways, []);
  assert.deepEqual(layout.past, []);
  assert.equal(layout.overlaps, 0);
  // Each value shown is the report's, in its words.
  const shown = await page.$eval('.card .report-narrow', (box) => Array.from(box.children, (part) => (part.tagName === 'DL'
    ? Array.from(part.querySelectorAll('dt'), (dt) => `${dt.textContent} = ${dt.nextElementSibling.textContent}`)
    : Array.from(part.querySelectorAll('tbody tr'), (tr) => Array.from(tr.cells, (c) => c.textContent).join(' ')))).flat());
  const report = nativeReport(dir, 'digits.bin');
  const said = (label) => report.match(new RegExp(`^ *${label} = (.*?) *$`, 'm'))[1];
  assert.deepEqual(shown.slice(0, 6), ['File Name', 'File Size', 'CheckSum-16', 'CRC-16', 'CRC-32', 'sha1']
    .map((label) => `${label} = ${said(label)}`));
  assert.deepEqual(shown.slice(6, 14), report.split('\n').filter((line) => line.startsWith('Bit ')).map((line) => {
    const f = line.split(/\s+/);
    return `${f[1]} ${f[3]} ${f[4]} ${f[7]}`;
  }));
  assert.deepEqual(shown.slice(14), [
    `Fluke 9100 signature = ${report.match(/^Fluke 9100 signature = .* (\w{4})$/m)[1]}`,
    `Fluke 9100 signature backwards = ${report.match(/^Fluke 9100 signature backwards = .* (\w{4})$/m)[1]}`,
    `Fluke 9010 signature = ${said('Fluke 9010 signature')}`, `Fluke 9010A 8Bit signature = ${said('Fluke 9010A 8Bit signature')}`]);
  assert.ok(layout.smallest >= 12, `${layout.smallest} px`);
  // Name and answer on the first line; the SHA-1 hidden until asked for.
  assert.deepEqual(layout.list, [['grid', true, 0], ['grid', true, 0]]);
  await page.click('table.summary tbody tr button.show-sha1');
  assert.equal(await page.$eval('table.summary tbody tr td:nth-child(6)', (td) => td.getClientRects().length), 1);
  for (const row of layout.rows.filter((r) => r.name !== long)) assert.equal(row.shown, row.lines, row.name);
  await page.$eval('.card', (card) => card.scrollIntoView());
  await page.screenshot({ path: path.join(webBuild, 'romsig-page-phone.png') });
  const saved = await downloaded(page, () => page.click('#download'), 'romsig-reports.txt');
  assert.equal(saved, nativeReport(dir, 'digits.bin') + nativeReport(dir, long));
  // Copy takes the report's text, not what the narrow screen makes of it.
  const copied = await page.evaluate(async () => {
    let text = null;
    navigator.clipboard.writeText = async (t) => { text = t; };
    document.querySelector('.card button.copy').click();
    await new Promise((r) => setTimeout(r, 50));
    return text;
  });
  assert.equal(copied, nativeReport(dir, 'digits.bin'));
  await page.close();

  // The same on a desktop, for the README.
  const desktop = (await openPage()).page;
  await desktop.setViewport({ width: 1000, height: 1200 });
  await choose(desktop, [path.join(dir, 'digits.bin'), path.join(dir, long)]);
  await reportsOf(desktop);
  await (await desktop.$('#good')).uploadFile(path.join(fixtures, 'compare/good.bin'));
  await (await desktop.$('#dump')).uploadFile(path.join(fixtures, 'compare/d5-stuck-1.bin'));
  await settled(desktop);
  await desktop.screenshot({ path: path.join(webBuild, 'romsig-page.png'), fullPage: true });
  await desktop.close();
});

test('a view of the first card comes right after it, not after the last card', async () => {
  const { page } = await openPage();
  await choose(page, ['digits.bin', 'erased.bin'].map((n) => path.join(fixtures, n)));
  await reportsOf(page);
  await page.click('.card button.odd');
  await settled(page);
  await page.click('.card button.even');
  await settled(page);
  const names = (await reportsOf(page)).map((r) => r.name);
  assert.deepEqual(names, ['digits.bin', 'digits.bin [odd]', 'digits.bin [even]', 'erased.bin']);
  await page.close();
});

test('the summary has a row per card with the report\'s values, as CSV too; cards come off one by one or all', async () => {
  const names = ['digits.bin', 'erased.bin', 'ramp.bin'];
  const { page } = await openPage();
  await choose(page, names.map((n) => path.join(fixtures, n)));
  await reportsOf(page);
  // The cells of the values; the last holds the phone's SHA-1 button.
  const rows = await page.$$eval('table.summary tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (c) => c.textContent).slice(0, 7)));
  const field = (report, label) => report.match(new RegExp(`^ *${label} = (\\S+)$`, 'm'))[1];
  const expected = names.map((name) => {
    const report = nativeReport(fixtures, name);
    const size = fs.statSync(path.join(fixtures, name)).size;
    // The answer before the values: without catalogues, the size, CRC-32 and Fluke 9010.
    const answer = `${size} ${size === 1 ? 'byte' : 'bytes'}, CRC-32 ${field(report, 'CRC-32')}, Fluke 9010 ${field(report, 'Fluke 9010 signature')}`;
    return [name, answer, String(size), field(report, 'CheckSum-16'), field(report, 'CRC-32'),
      field(report, 'sha1'), field(report, 'Fluke 9010 signature')];
  });
  assert.deepEqual(rows, expected);
  assert.deepEqual(await page.$$eval('.card .answer', (ps) => ps.map((p) => p.textContent)), expected.map((r) => r[1]));
  const saved = await downloaded(page, () => page.click('button.csv'), 'romsig-summary.csv');
  assert.equal(saved, ['Name,Answer,Size,CheckSum-16,CRC-32,SHA-1,Fluke 9010',
    ...expected.map((r) => r.map((f) => (f.includes(',') ? `"${f}"` : f)).join(','))].join('\r\n') + '\r\n');
  await page.click('.card:nth-child(2) button.remove');
  assert.deepEqual(await page.$$eval('table.summary tbody tr th', (ths) => ths.map((th) => th.textContent)), ['digits.bin', 'ramp.bin']);
  assert.deepEqual((await page.$$eval('pre.report', (p) => p.map((x) => x.dataset.name))), ['digits.bin', 'ramp.bin']);
  await page.click('#clear');
  assert.equal((await page.$$('.card')).length, 0);
  assert.equal(await page.$eval('#overview', (o) => o.hidden), true);
  assert.equal(await page.$eval('#status', (s) => s.textContent), 'Cleared.');
  // The page goes on as before.
  await choose(page, [path.join(fixtures, 'digits.bin')]);
  assert.deepEqual((await reportsOf(page)).map((r) => r.name), ['digits.bin']);
  await page.close();
});

test('a CSV field that a spreadsheet would run as a formula is kept as text', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'csv-'));
  // Each name, and its first field as the CSV must hold it.
  const rows = [
    ['=HYPERLINK("x","y"),1.bin', `"'=HYPERLINK(""x"",""y""),1.bin"`],
    ['-2+3.bin', `'-2+3.bin`],
    ['\t=4.bin', `'\t=4.bin`],
    ['\r=5.bin', `"'\r=5.bin"`],
    [';6.bin', `';6.bin`],
    ['  =7.bin', `'  =7.bin`],
    ['say "8".bin', `"say ""8"".bin"`],
    ['plain 9.bin', 'plain 9.bin'],
  ];
  for (const [name] of rows) fs.writeFileSync(path.join(dir, name), Buffer.from('123456789'));
  const { page } = await openPage();
  await choose(page, rows.map(([name]) => path.join(dir, name)));
  await reportsOf(page);
  const saved = await downloaded(page, () => page.click('button.csv'), 'romsig-summary.csv');
  const fields = saved.split(',"9 bytes, CRC-32 CBF43926, Fluke 9010 C13B",9,01DD,').slice(0, -1)
    .map((line) => line.slice(line.lastIndexOf('\r\n') + 2));
  assert.deepEqual(fields, rows.map(([, field]) => field));
  await page.close();
});

test('an image padded to a chip is the report of the image and FF up to the chip\'s size', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'pad-'));
  const image = crypto.randomBytes(5000);
  fs.writeFileSync(path.join(dir, 'u7.bin'), image);
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'u7.bin')]);
  await reportsOf(page);
  const options = await page.$$eval('.card select.pad option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options.slice(0, 2), [['', 'Pad to a chip\u2026'], ['8192', '2764 (0x2000 bytes)']]);
  assert.deepEqual(options.at(-1), ['1048576', '27C080 (0x100000 bytes)']);
  // Moving through the list makes nothing; the button does.
  await page.focus('.card select.pad');
  for (let k = 0; k < 3; ++k) await page.keyboard.press('ArrowDown');
  assert.equal(await page.$$eval('.card', (cs) => cs.length), 1);
  await page.select('.card select.pad', '32768');
  await page.click('.card button.pad-go');
  const shown = await reportsOf(page);
  assert.equal(shown[1].name, 'u7.bin [padded to 0x8000]');
  assert.equal(shown[1].text, nativeReportOf(Buffer.concat([image, Buffer.alloc(32768 - 5000, 0xFF)]), shown[1].name));
  await page.close();
});

test('the comparison takes cards\' images and HEX files, and sits below the answers', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'cards-'));
  const good = path.join(fixtures, 'compare/good.bin');
  const dump = path.join(fixtures, 'compare/d5-stuck-1.bin');
  const { page } = await openPage();
  await choose(page, [good, dump]);
  await reportsOf(page);
  await page.click('.card:nth-child(1) button.as-good');
  await page.click('.card:nth-child(2) button.as-dump');
  await settled(page);
  const text = () => page.$eval('pre.comparison', (pre) => pre.textContent);
  assert.equal(await text(), fs.readFileSync(path.join(fixtures, 'compare/d5-stuck-1.out'), 'utf8'));
  assert.equal(await page.$eval('pre.comparison .verdict', (v) => v.textContent), 'D5 stuck at 1\n');
  // The answers first, the tools after them.
  assert.equal(await page.evaluate(() =>
    document.getElementById('compare').compareDocumentPosition(document.getElementById('reports')) & Node.DOCUMENT_POSITION_PRECEDING), 2);
  // The good image as an Intel HEX file in the slot, converted as a card's would be.
  execFileSync('objcopy', ['-I', 'binary', '-O', 'ihex', good, path.join(dir, 'good.hex')]);
  await (await page.$('#good')).uploadFile(path.join(dir, 'good.hex'));
  await settled(page);
  const converted = 'good.hex [from Intel HEX, 0x0000-0x03FF]';
  fs.copyFileSync(good, path.join(dir, converted));
  fs.copyFileSync(dump, path.join(dir, 'd5-stuck-1.bin'));
  // The tool's lines, each whole: the page lays them out itself, where the
  // tool breaks those wider than a terminal.
  const native = JSON.parse(spawnSync(nativeCompare, ['--json', converted, 'd5-stuck-1.bin'], { cwd: dir, encoding: 'utf8' }).stdout);
  assert.equal(await text(), native.lines.map((line) => line.text + '\n').join(''));
  await page.close();
});

test('a range of a card from a HEX or S-record file is given and named by its address', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'address-'));
  const image = crypto.randomBytes(4096);
  fs.writeFileSync(path.join(dir, 'w.bin'), image);
  execFileSync('objcopy', ['-I', 'binary', '-O', 'srec', '--change-addresses', '0x8000', 'w.bin', 'w.s19'], { cwd: dir });
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'w.s19')]);
  await reportsOf(page);
  await page.type('.card form.range input[name="start"]', '0x8100');
  await page.type('.card form.range input[name="length"]', '0x200');
  await page.click('.card form.range button[type="submit"]');
  const shown = await reportsOf(page);
  assert.equal(shown[1].name, 'w.s19 [0x8100+0x200]');
  assert.equal(shown[1].text, nativeReportOf(image.subarray(0x100, 0x300), 'w.s19 [0x8100+0x200]'));
  await page.$eval('.card form.range input[name="start"]', (i) => { i.value = '0x100'; });
  await page.click('.card form.range button[type="submit"]');
  assert.equal(await page.$eval('.card form.range .problem', (p) => p.textContent), 'not inside the image (0x8000-0x8FFF)');
  await page.close();
});

test('the policy lets only the page\'s own script run and sends nothing anywhere', async () => {
  const html = fs.readFileSync(pageFile, 'utf8');
  const policy = html.match(/http-equiv="Content-Security-Policy"\s+content="([^"]*)"/)[1];
  assert.match(policy, /form-action 'none'/);
  assert.doesNotMatch(policy.match(/script-src[^;]*/)[0], /unsafe-inline/);
  const { page } = await openPage();
  const ran = await page.evaluate(async () => {
    window.injected = false;
    const script = document.createElement('script');
    script.textContent = 'window.injected = true;';
    document.body.append(script);
    const button = document.createElement('button');
    button.setAttribute('onclick', 'window.injected = true');
    document.body.append(button);
    button.click();
    await new Promise((r) => setTimeout(r, 50));
    return window.injected;
  });
  assert.equal(ran, false);
  await page.close();
});

// The contrast of two sRGB colours, as WCAG 2 defines it.
function contrast(a, b) {
  const luminance = ([r, g, b]) => {
    const c = [r, g, b].map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('every control shows its focus, every text reads at 4.5:1 in both schemes, and the page says what it does', async () => {
  for (const scheme of ['light', 'dark']) {
    const { page } = await openPage();
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    // The keyboard's first stops are the skip links shown, then "Choose images…", and it shows.
    const stops = [];
    for (let k = 0; k < 3; ++k) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('href')));
    }
    assert.deepEqual(stops, ['#compare', '#reads', 'files']);
    const outline = await page.$eval('label[for="files"]', (l) => getComputedStyle(l).outlineStyle);
    assert.notEqual(outline, 'none');
    await choose(page, [path.join(fixtures, 'digits.bin'), path.join(fixtures, 'empty.bin')]);
    await reportsOf(page);
    // A catalogue, so that the cards' tables of matches are measured too.
    const catalogue = path.join(scratch, `bench-${scheme}.dat`);
    fs.writeFileSync(catalogue, 'game ( name digits rom ( name digits.bin size 9 crc cbf43926 ) )\n');
    await (await page.$('#catalogues')).uploadFile(catalogue);
    await settled(page);
    assert.equal(await page.$$eval('table.matches', (t) => t.length), 2);
    await (await page.$('.card form.range input[name="start"]')).type('zz');
    await page.click('.card form.range button[type="submit"]');
    // Every element with text of its own, its colour against the first background behind it.
    const pairs = await page.evaluate(() => {
      const rgb = (text) => (text.match(/[\d.]+/g) || []).map(Number);
      const behind = (e) => {
        for (let n = e; n; n = n.parentElement) {
          const c = rgb(getComputedStyle(n).backgroundColor);
          if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c.slice(0, 3);
        }
        return [255, 255, 255];
      };
      const out = [];
      for (const e of document.querySelectorAll('body *')) {
        const own = Array.from(e.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
        if (!own || e.closest('[hidden], script, :disabled') || e.getClientRects().length === 0) continue;
        out.push({ what: `${e.tagName.toLowerCase()}.${e.className} "${e.textContent.trim().slice(0, 20)}"`,
          fg: rgb(getComputedStyle(e).color).slice(0, 3), bg: behind(e) });
      }
      return out;
    });
    assert.ok(pairs.length > 10);
    for (const { what, fg, bg } of pairs) assert.ok(contrast(fg, bg) >= 4.5, `${scheme}: ${what}: ${contrast(fg, bg).toFixed(2)}`);
    assert.equal(await page.$eval('#status', (s) => s.getAttribute('aria-live')), 'polite');
    // Once the jobs are done it says what they found: here, the catalogue's
    // ROMs, and what the two cards are now, counted as the tool words them.
    assert.equal(await page.$eval('#status', (s) => s.textContent), 'Catalogues: 1 ROM. 2 dumps: 1 good, 1 empty');
    assert.deepEqual(await page.$$eval('.card button.copy', (bs) => bs.map((b) => b.getAttribute('aria-label'))),
      ['Copy the report of digits.bin', 'Copy the report of empty.bin']);
    await page.close();
  }
});

test('a range to the very end of an image over 1 MiB, read whole, is the tool\'s report of those bytes', async () => {
  const image = crypto.randomBytes((3 << 20) + 5);
  const file = path.join(scratch, 'big.bin');
  fs.writeFileSync(file, image);
  const { page } = await openPage();
  await choose(page, [file]);
  await reportsOf(page);
  await page.type('.card form.range input[name="start"]', '0x10');
  await page.type('.card form.range input[name="length"]', String(image.length - 0x10));
  await page.click('.card form.range button[type="submit"]');
  const shown = await reportsOf(page);
  const name = `big.bin [0x10+${'0x' + (image.length - 0x10).toString(16).toUpperCase()}]`;
  assert.equal(shown[1].name, name);
  assert.equal(shown[1].text, nativeReportOf(image.subarray(0x10), name));
  await page.close();
});

test('a converted file\'s addresses are written as wide as the widest of them', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'wide-'));
  // Data at 0x00000 and at 0x10000: five digits for both ends.
  const record = (type, address, data) => {
    const bytes = [data.length, address >> 8, address & 0xFF, type, ...data];
    const sum = bytes.reduce((a, b) => a + b, 0);
    return ':' + [...bytes, (0x100 - (sum & 0xFF)) & 0xFF].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join('') + '\n';
  };
  fs.writeFileSync(path.join(dir, 'w.hex'), record(0, 0, [1]) + record(4, 0, [0, 1]) + record(0, 0, [2]) + ':00000001FF\n');
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'w.hex')]);
  const shown = await reportsOf(page);
  assert.equal(shown[0].name, 'w.hex [from Intel HEX, 0x00000-0x10000]');
  await page.close();
});

test('a zip archive opens into a card per file, named ARCHIVE:MEMBER in its order; a damaged one is refused', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'zip-'));
  const u7 = crypto.randomBytes(4096), pm = crypto.randomBytes(2048);
  const python = (code) => execFileSync('python3', ['-c', code], { cwd: dir });
  fs.writeFileSync(path.join(dir, 'u7.bin'), u7);
  fs.writeFileSync(path.join(dir, 'pm.bin'), pm);
  python(`import zipfile
with zipfile.ZipFile("board.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.write("u7.bin", "roms/u7.bin"); z.writestr("roms/", b""); z.write("pm.bin", "0.bin")
    z.writestr("prog.hex", ":0100000042BD\\n:00000001FF\\n")
with zipfile.ZipFile("bad.zip", "w", zipfile.ZIP_STORED) as z:
    z.write("u7.bin")
d = bytearray(open("bad.zip", "rb").read()); d[d.find(open("u7.bin", "rb").read()[:16]) + 100] ^= 1
open("bad.zip", "wb").write(d)`);
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'board.zip'), path.join(dir, 'bad.zip'), path.join(fixtures, 'digits.bin')]);
  const shown = await reportsOf(page);
  const names = ['board.zip:roms/u7.bin', 'board.zip:0.bin', 'board.zip:prog.hex [from Intel HEX, 0x0000-0x0000]', 'digits.bin'];
  assert.deepEqual(shown.map((r) => r.name), names);
  assert.equal(shown[0].text, nativeReportOf(u7, names[0].replace('/', '_')).replace('roms_u7', 'roms/u7'));
  assert.equal(shown[1].text, nativeReportOf(pm, names[1]));
  assert.equal(shown[2].text, nativeReportOf(Buffer.from([0x42]), names[2]));
  const errors = await page.$$eval('.card .error', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(errors, ['bad.zip: Corrupted zip : CRC32 mismatch']);
  assert.deepEqual(await page.$$eval('table.summary tbody th', (ths) => ths.map((th) => th.textContent)), names);
  // A 7z archive, which the tool reads and the page does not: named so, not reported as an image.
  if (spawnSync('7z', ['i'], { stdio: 'ignore' }).status === 0) {
    execFileSync('7z', ['a', '-bso0', '-bsp0', 'board.7z', 'u7.bin'], { cwd: dir });
    await choose(page, [path.join(dir, 'board.7z')]);
    await settled(page);
    const refused = await page.$$eval('.card .error', (ps) => ps.map((p) => p.textContent));
    assert.equal(refused[refused.length - 1],
      'board.7z: a 7z archive, which the page does not read: unpack it, or give it to romsig-identify');
  }
  await page.close();
});

test('with catalogues and ROM sets given, every card says which ROM it is, in romsig-identify\'s words and --json values', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'identify-'));
  execFileSync('python3', ['-c', `
import gzip, hashlib, random, zipfile, zlib
rng = random.Random(8)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
a, b, c = blob(2048), blob(1024), blob(4096)
def rom(name, data, status=""):
    extra = ' status="%s"' % status if status else ""
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"%s/>' % (name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest(), extra)
xml = ('<?xml version="1.0"?>\\n<!DOCTYPE datafile [<!ELEMENT datafile ANY>]>\\n<datafile><header><name>Arcade &amp; Co</name></header>'
       '<game name="pacman">%s</game><game name="puckman">%s</game></datafile>\\n' % (rom("pm1.6e", a), rom("pm1.6e", a)))
open("arcade.xml", "w").write(xml)
open("text.dat.gz", "wb").write(gzip.compress(('game ( name defender rom ( name d1.bin size %d crc %08X flags baddump ) )\\n' % (len(b), zlib.crc32(b))).encode()))
with zipfile.ZipFile("cats.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("more.xml", '<mame><machine name="galaxian">%s</machine></mame>' % rom("g1.bin", c, "baddump"))
with zipfile.ZipFile("bench.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("prog.bin", c); z.writestr("pm1.6e", a)
open("pm1.6e", "wb").write(a)
open("twice.bin", "wb").write(a + a)
open("blank.bin", "wb").write(b"\\xff" * 512)
open("other.bin", "wb").write(blob(300))
open("stuck.bin", "wb").write(bytes(x | 0x08 for x in c))
open("g1.bin", "wb").write(c)
open("setting.bin", "wb").write(c[:2048] * 2)
open("halves.bin", "wb").write(a + bytes(x ^ 1 for x in a))
open("D1.BIN", "wb").write(blob(1024))
`], { cwd: dir });
  // setting.bin: g1.bin's 4 KiB read by a programmer set to the other 24-pin part;
  // halves.bin: twice pm1.6e's size, the halves differing; D1.BIN: d1.bin's
  // name as people write it, other bytes.
  const dumps = ['pm1.6e', 'twice.bin', 'blank.bin', 'other.bin', 'stuck.bin', 'g1.bin', 'setting.bin', 'halves.bin', 'D1.BIN'];
  const native = JSON.parse(spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'),
    ['--json', '--dat', 'arcade.xml', '--dat', 'text.dat.gz', '--dat', 'cats.zip', '--roms', 'bench.zip', ...dumps],
    { cwd: dir, encoding: 'utf8', env: { ...process.env, XDG_CACHE_HOME: path.join(dir, 'cache') } }).stdout);
  // A row per finding and ROM: the verdict, how, catalogue, set, ROM and status.
  const want = (name) => native.dumps.find((d) => d.file === name).findings.flatMap((f) =>
    (f.roms.length > 0 ? f.roms : [null]).map((r) => [f.verdict, f.how ?? '-', ...(r ? [r.catalogue, r.set, r.name, r.status] : ['-', '-', '-', '-'])]));
  // The tool's lines for the dump alone, before its set blocks.
  const words = (name) => {
    const args = ['--dat', 'arcade.xml', '--dat', 'text.dat.gz', '--dat', 'cats.zip', '--roms', 'bench.zip', name];
    const run = spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'), args, { cwd: dir, encoding: 'utf8' });
    return run.stdout.split('\n\n')[0].replace(/\n$/, '') + '\n';
  };
  const { page } = await openPage();
  // One card before the catalogues, the rest after them.
  await choose(page, [path.join(dir, dumps[0])]);
  await reportsOf(page);
  await (await page.$('#catalogues')).uploadFile(...['arcade.xml', 'text.dat.gz', 'cats.zip', 'bench.zip'].map((n) => path.join(dir, n)));
  await settled(page);
  await choose(page, dumps.slice(1).map((n) => path.join(dir, n)));
  await reportsOf(page);
  const tables = await page.$$eval('.card', (cs) => cs.map((c) => ({
    name: c.querySelector('pre.report').dataset.name,
    rows: Array.from(c.querySelectorAll('table.matches tbody tr'), (tr) => Array.from(tr.cells, (td) => td.textContent)),
    answer: c.querySelector('pre.answer').textContent,
    first: c.querySelector('p.answer').textContent,
  })));
  assert.deepEqual(tables.map((t) => t.name), dumps);
  for (const t of tables) {
    assert.ok(want(t.name).length > 0, t.name);
    assert.deepEqual(t.rows, want(t.name), t.name);
    assert.equal(t.answer, words(t.name), t.name);
    // The card's first line is the tool's, as one line, without the name the card has.
    assert.equal(t.first, unbroken(words(t.name)).split('\n')[0].slice(t.name.length).trim(), t.name);
  }
  assert.match(tables.find((t) => t.name === 'setting.bin').first, /^read as a 2732, but the chip is a 2532: g1\.bin in galaxian/);
  assert.match(tables.find((t) => t.name === 'halves.bin').first, /^read as part 1 of 2: pm1\.6e in pacman/);
  assert.match(tables.find((t) => t.name === 'D1.BIN').first, /^bad\?: not d1\.bin of defender \(same name and size; /);
  // The board: the set blocks the tool prints after the dumps, for the same files.
  const all = spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'),
    ['--dat', 'arcade.xml', '--dat', 'text.dat.gz', '--dat', 'cats.zip', '--roms', 'bench.zip', ...dumps],
    { cwd: dir, encoding: 'utf8' }).stdout;
  const blocks = all.slice(all.indexOf('\n\n') + 2);
  assert.ok(blocks.length > 0);
  assert.equal(await page.$eval('#board pre.board', (p) => p.textContent), blocks);
  // A card removed leaves the board.
  await page.click('.card:nth-child(1) button.remove');
  await page.waitForFunction((want) => document.querySelector('#board pre.board').textContent !== want, {}, blocks);
  const rest = spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'),
    ['--dat', 'arcade.xml', '--dat', 'text.dat.gz', '--dat', 'cats.zip', '--roms', 'bench.zip', ...dumps.slice(1)],
    { cwd: dir, encoding: 'utf8' }).stdout;
  assert.equal(await page.$eval('#board pre.board', (p) => p.textContent), rest.slice(rest.indexOf('\n\n') + 2));
  assert.equal(await page.$eval('#catalogue-status', (p) => p.textContent),
    'Every card is held against 3 ROMs of arcade.xml, text.dat.gz, cats.zip, bench.zip.');
  // A catalogue cut short is refused with its line, and no card says anything from it.
  fs.writeFileSync(path.join(dir, 'cut.xml'), fs.readFileSync(path.join(dir, 'arcade.xml'), 'utf8').slice(0, 150));
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'cut.xml'));
  await settled(page);
  assert.match(await page.$eval('#catalogue-status', (p) => p.textContent), /^cut\.xml: line \d+: /);
  assert.equal(await page.$$eval('.matches-box:not([hidden])', (b) => b.length), 0);
  await page.close();
});

// A malformed XML catalogue is refused in the tool's words and at the
// tool's line, shown once beside the catalogues and heard in the live region.
test('a malformed catalogue is refused as the tool refuses it, shown once', async () => {
  const { page } = await openPage();
  const dir = fs.mkdtempSync(path.join(scratch, 'malformed-'));
  const head = '<?xml version="1.0"?>\n<datafile>\n<game name="a">\n';
  const rom = '<rom name="digits.bin" size="9" crc="cbf43926"/>\n';
  const cases = {
    'cut.xml': head + rom,
    'mismatched.xml': head + rom + '</machine>\n</datafile>\n',
    'unquoted.xml': head + '<rom name=digits.bin size="9"/>\n</game>\n</datafile>\n',
    'duplicate.xml': head + '<rom name="a" name="b" size="9"/>\n</game>\n</datafile>\n',
    'second-root.xml': head + rom + '</game>\n</datafile>\n<datafile/>\n',
    'entity.xml': head + '<rom name="a&foo;" size="9"/>\n</game>\n</datafile>\n',
    'charref.xml': head + '<rom name="a&#0;" size="9"/>\n</game>\n</datafile>\n',
    'lt-in-value.xml': head + '<rom name="a<b" size="9"/>\n</game>\n</datafile>\n',
    'late-decl.xml': '\n<?xml version="1.0"?>\n<datafile/>\n',
    'comment.xml': head + '<!-- a -- b -->\n</game>\n</datafile>\n',
  };
  for (const [name, text] of Object.entries(cases)) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    const tool = spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'), ['--dat', name, path.join(fixtures, 'digits.bin')],
      { cwd: dir, encoding: 'utf8' });
    assert.equal(tool.status, 2, name);
    const words = tool.stderr.trim().replace(/^romsig-identify: /, '');
    await (await page.$('#catalogues')).uploadFile(file);
    await settled(page);
    assert.equal(await page.$eval('#catalogue-status', (p) => p.textContent), words);
    assert.equal(await page.$eval('#status', (p) => p.textContent), words, `${name}: heard`);
    assert.equal(await page.evaluate((w) => [...document.querySelectorAll('body *')].filter((e) => e.textContent === w
      && e.getBoundingClientRect().width > 1 && e.getBoundingClientRect().height > 1).length, words), 1, `${name}: shown once`);
  }
  await page.close();
});

test('a catalogue past the tool\'s bounds is refused in the tool\'s words; sizes, nodumps and Latin-1 read as the tool reads them', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'bounds-'));
  execFileSync('python3', ['-c', `
import gzip, zlib
open("deep.dat.gz", "wb").write(gzip.compress(b"<datafile>\\n" + b"<a>" * 100000))
open("token.xml", "wb").write(b'<datafile>\\n<game name="' + b"x" * (3 << 20) + b'"/></datafile>')
open("empty.dat", "wb").write(b"")
open("digits.bin", "wb").write(b"123456789")
import zipfile
text = b"game ( name bench rom ( name digits.bin size 9 crc cbf43926 ) )\\n"
with zipfile.ZipFile("damaged.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("bench.dat", text)
d = bytearray(open("damaged.zip", "rb").read())
d[d.find(b"digits.bin") + 3] ^= 1
open("damaged.zip", "wb").write(d)
open("sizes.xml", "wb").write(b'<softwarelist name="sizes"><software name="s">'
    b'<rom name="a" size="0x9" crc="cbf43926"/><rom name="b" size="0X10" crc="12345678"/>'
    b'<rom name="c" size="0" status="nodump"/><rom name="d" size="0x4000" status="nodump" crc="87654321"/>'
    b'<rom name="e" size="0x2000" offset="0" loadflag="reload"/>'
    b'<rom name="f" size="0" crc="00000000" sha1="da39a3ee5e6b4b0d3255bfef95601890afd80709"/></software></softwarelist>')
open("latin1.xml", "wb").write(b'<?xml version="1.0" encoding="ISO-8859-1"?>\\n<datafile><header><name>caf\\xe9</name></header>'
    b'<game name="cr\\xe8me"><rom name="d\\xe9j\\xe0.bin" size="9" crc="cbf43926"/></game></datafile>\\n')
`], { cwd: dir });
  const identify = path.join(path.dirname(nativeTool), 'romsig-identify');
  const native = (args) => {
    try {
      return { status: 0, stdout: execFileSync(identify, args, { cwd: dir, encoding: 'utf8', stdio: 'pipe',
        env: { ...process.env, XDG_CACHE_HOME: path.join(dir, 'cache') } }) };
    } catch (error) {
      return { status: error.status, stdout: error.stdout, stderr: error.stderr };
    }
  };
  const { page } = await openPage();
  for (const name of ['deep.dat.gz', 'token.xml', 'empty.dat']) {
    const tool = native(['--dat', name, 'digits.bin']);
    assert.equal(tool.status, 2, name);
    await (await page.$('#catalogues')).uploadFile(path.join(dir, name));
    await settled(page);
    assert.equal(await page.$eval('#catalogue-status', (p) => p.textContent) + '\n', tool.stderr.replace(/^romsig-identify: /, ''));
  }
  // Sizes in hexadecimal, and the entries with no hash or no dump left out, as the tool counts them.
  const searched = native(['--long', '--dat', 'sizes.xml', 'token.xml']).stdout.match(/searched (\d+) ROMs/)[1];
  assert.equal(searched, '3');
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'sizes.xml'));
  await settled(page);
  assert.equal(await page.$eval('#catalogue-status', (p) => p.textContent), `Every card is held against ${searched} ROMs of sizes.xml.`);
  // A catalogue in a zip is checked against its CRC-32, as the tool checks it.
  assert.equal(native(['--dat', 'damaged.zip', 'digits.bin']).stderr, 'romsig-identify: damaged.zip:bench.dat: CRC error\n');
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'damaged.zip'));
  await settled(page);
  assert.match(await page.$eval('#catalogue-status', (p) => p.textContent), /^damaged\.zip: .*CRC32 mismatch/);
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'latin1.xml'));
  await settled(page);
  await choose(page, [path.join(dir, 'digits.bin')]);
  await reportsOf(page);
  const row = await page.$eval('.card table.matches tbody tr', (tr) => Array.from(tr.cells, (td) => td.textContent));
  const f = native(['--tsv', '--dat', 'latin1.xml', 'digits.bin']).stdout.trim().split('\n')[1].split('\t');
  assert.deepEqual(row, [f[3], f[4], f[5], f[6], f[7], f[11]]);
  assert.deepEqual([f[5], f[6], f[7]], ['caf\u00e9', 'cr\u00e8me', 'd\u00e9j\u00e0.bin']);
  await page.close();
});

test('a zip holding two members of one name is refused as the tool refuses it, as a dump and as a ROM set', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'twice-'));
  execFileSync('python3', ['-c', `
import warnings, zipfile
warnings.simplefilter("ignore")
with zipfile.ZipFile("twice.zip", "w") as z:
    z.writestr("dup.bin", b"123456789")
    z.writestr("dup.bin", b"987654321")
`], { cwd: dir });
  const identify = path.join(path.dirname(nativeTool), 'romsig-identify');
  let stderr = '';
  try {
    execFileSync(identify, ['--roms', 'twice.zip', 'twice.zip'], { cwd: dir, stdio: 'pipe', encoding: 'utf8' });
  } catch (error) {
    stderr = error.stderr;
  }
  // Refused as the ROM set and, the run going on, as the dump.
  const refusal = 'twice.zip: two members named dup.bin';
  assert.equal(stderr, `romsig-identify: ${refusal}\nromsig-identify: ${refusal}\n`);
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'twice.zip')]);
  await settled(page);
  assert.equal(await page.$eval('.card .error', (p) => p.textContent), refusal);
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'twice.zip'));
  await settled(page);
  assert.equal(await page.$eval('#catalogue-status', (p) => p.textContent), refusal);
  await page.close();
});

test('a job that runs the core out of memory says so on its card, and the page goes on', async () => {
  // A view of 1.4 GB is refused before it is read, as romsig-compare refuses it.
  const huge = path.join(scratch, 'flash 1400M.bin');
  let fd = fs.openSync(huge, 'w');
  fs.writeSync(fd, Buffer.from([1, 2, 3]), 0, 3, 1400 * (1 << 20) - 3);
  fs.closeSync(fd);
  // The whole of 1 GiB as a range of itself: the image and its copy do not fit the core's 2 GiB together.
  const big = path.join(scratch, 'flash 1024M.bin');
  fd = fs.openSync(big, 'w');
  fs.writeSync(fd, Buffer.from([1, 2, 3]), 0, 3, 1024 * (1 << 20) - 3);
  fs.closeSync(fd);
  const { page } = await openPage();
  // A catalogue, which the core started afresh must read again.
  const dat = path.join(scratch, 'digits.dat');
  fs.writeFileSync(dat, 'game ( name bench rom ( name digits.bin size 9 crc cbf43926 ) )\n');
  await (await page.$('#catalogues')).uploadFile(dat);
  await settled(page);
  await choose(page, [huge]);
  await reportsOf(page);
  const started = Date.now();
  await page.click('.card button.even');
  await settled(page);
  console.log(`# a view of 1.4 GB refused in ${Date.now() - started} ms`);
  assert.equal(await page.$eval('.card:nth-child(2) .error', (p) => p.textContent), 'flash 1400M.bin: larger than 1 GiB');
  fs.rmSync(huge);
  await choose(page, [big]);
  await reportsOf(page);
  await page.type('.card:nth-child(3) form.range input[name="start"]', '0');
  await page.type('.card:nth-child(3) form.range input[name="length"]', String(1 << 30));
  await page.click('.card:nth-child(3) form.range button[type="submit"]');
  await settled(page);
  assert.equal(await page.$eval('.card:nth-child(4) .error', (p) => p.textContent),
    'flash 1024M.bin [0x0+0x40000000]: too large for this browser');
  fs.rmSync(big);
  // The next job runs, on a core started afresh.
  await choose(page, [path.join(fixtures, 'digits.bin')]);
  const shown = await reportsOf(page);
  assert.deepEqual(shown.map((r) => r.name), ['flash 1400M.bin', 'flash 1024M.bin', 'digits.bin']);
  assert.equal(shown[2].text, nativeReport(fixtures, 'digits.bin'));
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'done');
  assert.deepEqual(await page.$eval('.card:nth-child(5) table.matches tbody tr', (tr) => Array.from(tr.cells, (td) => td.textContent)),
    ['good', '-', 'digits.dat', 'bench', 'digits.bin', 'good']);
  await page.close();
});

test('the chip list offers the image\'s own size, and a card removed leaves the comparison\'s box', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'chip-'));
  fs.writeFileSync(path.join(dir, 'u9.bin'), crypto.randomBytes(8192));
  const { page } = await openPage();
  await choose(page, [path.join(dir, 'u9.bin')]);
  await reportsOf(page);
  const options = await page.$$eval('.card select.pad option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options.slice(0, 2), [['', 'Pad to a chip\u2026'], ['8192', '2764 (0x2000 bytes)']]);
  await page.click('.card button.as-good');
  const good = () => page.$eval('.slot[data-for="good"] .chosen', (s) => s.textContent);
  assert.equal(await good(), 'u9.bin');
  await page.click('.card button.remove');
  assert.equal(await good(), 'or drop it here');
  await page.close();
});

test('reads of one chip say what romsig-reads says, the unstable bytes marked, and the vote is a card of its own', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'reads-'));
  execFileSync('python3', ['-c', `
import random
rng = random.Random(31)
g = bytearray(rng.randbytes(8192))
for at in (0x0123, 0x0456, 0x1000):
    g[at] = 0x00
open("r1.bin", "wb").write(g)
open("r3.bin", "wb").write(g)
weak = bytearray(g)
weak[0x0123], weak[0x0456], weak[0x1000] = 0x20, 0x01, 0x81
open("r2.bin", "wb").write(weak)
other = bytearray(g)
other[0x0123] = 0x10
open("r4.bin", "wb").write(other)
`], { cwd: dir });
  const tool = path.join(path.dirname(nativeTool), 'romsig-reads');
  const native = (args) => spawnSync(tool, args, { cwd: dir, encoding: 'utf8' }).stdout;
  // The tool's lines each whole, as its JSON gives them, and the vote's report after them.
  const lines = (args) => JSON.parse(native(['--json', ...args])).lines.map((line) => line.text + '\n').join('');
  const { page, requests } = await openPage();
  // Three reads chosen in the box: the text, then the vote's card with its report.
  await (await page.$('#reads-files')).uploadFile(...['r1.bin', 'r2.bin', 'r3.bin'].map((n) => path.join(dir, n)));
  await settled(page);
  const text = await page.$eval('pre.reads-text', (pre) => pre.textContent);
  const [card] = await reportsOf(page);
  assert.equal(card.name, 'r1.bin [vote]');
  const args = ['--vote', 'r1.bin [vote]', 'r1.bin', 'r2.bin', 'r3.bin'];
  assert.equal(text, lines(args));
  assert.ok(native(args).endsWith(card.text));
  assert.deepEqual(await page.$$eval('pre.reads-text mark', (marks) => marks.map((m) => m.textContent.slice(0, 7))),
    ['0x0123:', '0x0456:', '0x1000:']);
  assert.equal(await page.$eval('pre.reads-text .verdict', (v) => v.textContent),
    '3 reads of 8192 bytes: 3 bytes unstable (4 bits), read 2 differs most\n');
  // Cards taken as reads, one with an undecided byte: no vote card.
  await page.click('#reads-clear');
  await choose(page, ['r1.bin', 'r2.bin', 'r4.bin'].map((n) => path.join(dir, n)));
  await settled(page);
  for (const k of [2, 3, 4]) await page.click(`.card:nth-child(${k}) button.as-read`);
  await page.click('#reads-run');
  await settled(page);
  assert.equal(await page.$eval('pre.reads-text', (pre) => pre.textContent),
    lines(['--vote', 'r1.bin [vote]', 'r1.bin', 'r2.bin', 'r4.bin']));
  assert.equal((await reportsOf(page)).length, 4);
  // An undecided byte's line is not marked as an unstable one.
  const undecided = await page.$$eval('pre.reads-text mark', (marks) => marks.map((m) => m.textContent));
  assert.ok(undecided.length > 0 && !undecided.some((t) => t.includes('undecided')), undecided.join('|'));
  // Two reads: no vote, as the tool takes none.
  await page.click('#reads-clear');
  for (const k of [2, 3]) await page.click(`.card:nth-child(${k}) button.as-read`);
  await page.click('#reads-run');
  await settled(page);
  assert.equal(await page.$eval('pre.reads-text', (pre) => pre.textContent), lines(['r1.bin', 'r2.bin']));
  assert.equal((await reportsOf(page)).length, 4);
  // Reads of two sizes: their common part, its verdict marked below the line of the sizes.
  fs.writeFileSync(path.join(dir, 'half.bin'), fs.readFileSync(path.join(dir, 'r1.bin')).subarray(0, 4096));
  await page.click('#reads-clear');
  await (await page.$('#reads-files')).uploadFile(...['r2.bin', 'half.bin'].map((n) => path.join(dir, n)));
  await settled(page);
  assert.equal(await page.$eval('pre.reads-text', (pre) => pre.textContent), lines(['r2.bin', 'half.bin']));
  assert.equal(await page.$eval('pre.reads-text .verdict', (v) => v.textContent),
    lines(['r2.bin', 'half.bin']).split('\n')[1] + '\n');
  // Reads of 4096 and 2048 bytes, the shorter second: its common part only, nothing past its end.
  fs.writeFileSync(path.join(dir, 'r2-4k.bin'), fs.readFileSync(path.join(dir, 'r2.bin')).subarray(0, 4096));
  fs.writeFileSync(path.join(dir, 'quarter.bin'), fs.readFileSync(path.join(dir, 'r1.bin')).subarray(0, 2048));
  await page.click('#reads-clear');
  await (await page.$('#reads-files')).uploadFile(...['r2-4k.bin', 'quarter.bin'].map((n) => path.join(dir, n)));
  await settled(page);
  assert.equal(await page.$eval('pre.reads-text', (pre) => pre.textContent), lines(['r2-4k.bin', 'quarter.bin']));
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('a card\'s checksums are romsig-sum\'s table, and a number found is its lines', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'sums-'));
  execFileSync('python3', ['-c', `
import random, struct
body = bytearray(random.Random(41).randbytes(8190))
open("u7.bin", "wb").write(bytes(body + struct.pack("<H", sum(body) & 0xFFFF)))
`], { cwd: dir });
  const tool = path.join(path.dirname(nativeTool), 'romsig-sum');
  const native = (args) => spawnSync(tool, args, { cwd: dir, encoding: 'utf8' });
  const { page, requests } = await openPage();
  await choose(page, [path.join(dir, 'u7.bin')]);
  await reportsOf(page);
  await page.click('.card .sums summary');
  await settled(page);
  await page.waitForFunction(() => document.querySelector('.card pre.sums-table').textContent !== '');
  assert.equal(await page.$eval('.card pre.sums-table', (p) => p.textContent), native(['u7.bin']).stdout);
  const sum = native(['u7.bin']).stdout.match(/the 16-bit sum of 0x0000-0x1FFD, stored little-endian/) &&
    fs.readFileSync(path.join(dir, 'u7.bin')).readUInt16LE(8190).toString(16);
  for (const value of [sum, '0xdeadbeef', '3G2A']) {
    await page.$eval('.card .find input', (input) => { input.value = ''; });
    await page.type('.card .find input', value);
    await page.click('.card .find button');
    await settled(page);
    const run = native([value, 'u7.bin']);
    assert.equal(await page.$eval('.card pre.found', (p) => p.textContent), run.stdout + run.stderr, value);
  }
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('a ROM set\'s zip that also holds a .dat is a ROM set, as in the tool\'s data folder', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'set-dat-'));
  execFileSync('python3', ['-c', `
import os, random, zipfile, zlib
rng = random.Random(5)
prog = bytes(rng.getrandbits(8) for _ in range(4096))
os.makedirs("data/romsig")
with zipfile.ZipFile("data/romsig/bench.zip", "w") as z:
    z.writestr("prog.bin", prog)
    z.writestr("decoy.dat", '<datafile><game name="decoy"><rom name="decoy.bin" size="%d" crc="%08x"/></game></datafile>' % (len(prog), zlib.crc32(prog)))
open("dump.bin", "wb").write(prog)
`], { cwd: dir });
  const run = spawnSync(path.join(path.dirname(nativeTool), 'romsig-identify'), ['dump.bin'],
    { cwd: dir, encoding: 'utf8', env: { ...process.env, XDG_DATA_HOME: path.join(dir, 'data'), XDG_CACHE_HOME: path.join(dir, 'cache') } });
  assert.match(run.stdout, /^dump\.bin  good: prog\.bin of bench\n/);
  const { page } = await openPage();
  await (await page.$('#catalogues')).uploadFile(path.join(dir, 'data/romsig/bench.zip'));
  await settled(page);
  await choose(page, [path.join(dir, 'dump.bin')]);
  await reportsOf(page);
  await page.waitForFunction(() => document.querySelector('.card pre.answer')?.textContent);
  assert.equal(await page.$eval('.card pre.answer', (p) => p.textContent), run.stdout.split('\n\n')[0] + '\n');
  assert.equal(await page.$eval('#board pre.board', (p) => p.textContent), run.stdout.slice(run.stdout.indexOf('\n\n') + 2));
  await page.close();
});

test('a card\'s fault box is romsig-fault on its image; every card searched for a number and their sheet are romsig-sum\'s and romsig-sheet\'s', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'fault-'));
  execFileSync('python3', ['-c', `
import random
rng = random.Random(42)
good = bytes(rng.getrandbits(8) for _ in range(4096))
open("u3.bin", "wb").write(good)
open("in-socket.bin", "wb").write(bytes(b & ~0x08 for b in good))
open("snd.u5", "wb").write(bytes(rng.getrandbits(8) for _ in range(2048)))
`], { cwd: dir });
  const tool = (name) => path.join(path.dirname(nativeTool), name);
  const native = (name, args) => spawnSync(tool(name), args, { cwd: dir, encoding: 'utf8' });
  const report = nativeReport(dir, 'in-socket.bin');
  const f9010a = report.match(/Fluke 9010A 8Bit signature = (\w+)/)[1];
  const sum = report.match(/CheckSum-16 = (\w+)/)[1];
  const { page, requests } = await openPage();
  await choose(page, ['u3.bin', 'snd.u5'].map((n) => path.join(dir, n)));
  await reportsOf(page);
  await page.click('.card:nth-child(1) .fault summary');
  for (const values of [`${f9010a} ${sum}`, f9010a, 'D3=0000', '34U0']) {
    await page.$eval('.card:nth-child(1) .fault input', (input) => { input.value = ''; });
    await page.type('.card:nth-child(1) .fault input', values);
    await page.click('.card:nth-child(1) .fault button');
    await settled(page);
    const run = native('romsig-fault', ['u3.bin', ...values.split(' ')]);
    assert.equal(await page.$eval('.card:nth-child(1) pre.fault-found', (p) => p.textContent), run.stdout + run.stderr, values);
  }
  // A number searched in every card, as romsig-sum VALUE FILE... searches the files.
  const crc = native('romsig', ['snd.u5']).stdout.match(/CRC-32 = (\w+)/)[1];
  for (const value of [crc, 'DEADBEEF', '3G2A']) {
    await page.$eval('#overview form.find-all input', (input) => { input.value = ''; });
    await page.type('#overview form.find-all input', value);
    await page.click('#overview form.find-all button');
    await settled(page);
    const run = native('romsig-sum', [value, 'u3.bin', 'snd.u5']);
    assert.equal(await page.$eval('pre.found-all', (p) => p.textContent), run.stdout + run.stderr, value);
  }
  // The sheet of the two cards, and with each data line's signatures.
  await page.click('#overview details.sheet summary');
  await settled(page);
  await page.waitForFunction(() => document.querySelector('pre.sheet-text').textContent !== '');
  assert.equal(await page.$eval('pre.sheet-text', (p) => p.textContent), native('romsig-sheet', ['u3.bin', 'snd.u5']).stdout);
  await page.click('#overview input.per-bit');
  await settled(page);
  await page.waitForFunction(() => document.querySelector('pre.sheet-text').textContent.includes('CatBox'));
  assert.equal(await page.$eval('pre.sheet-text', (p) => p.textContent),
    native('romsig-sheet', ['--per-bit', 'u3.bin', 'snd.u5']).stdout);
  assertOnlyThePageLoaded(requests);
  await page.close();
});

test('one catalogue with descriptions, a clone, a BIOS set, a ROM shared under other names, hex sizes and a nodump, in every kind, reads on the page as the tool reads it', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'kinds-'));
  execFileSync('python3', ['-c', `
import hashlib, random, zlib
rng = random.Random(39)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
u1, u2 = blob(2048), blob(1024)
open("u1.bin", "wb").write(u1)
open("u2.bin", "wb").write(u2)
def attrs(name, data, hexsize=False):
    size = "0x%x" % len(data) if hexsize else "%d" % len(data)
    return 'name="%s" size="%s" crc="%08x" sha1="%s"' % (name, size, zlib.crc32(data), hashlib.sha1(data).hexdigest())
sets = [("bench", "Bench arcade", "", "", [("u1.bin", u1, True), ("u2.bin", u2, False)]),
        ("bench2", "Bench arcade (set 2)", ' cloneof="bench" romof="bench"', "cloneof bench", [("u1.bin", u1, False), ("u2b.bin", u2, True)]),
        ("neogeo", "Neo-Geo BIOS", ' isbios="yes"', None, [("sp-s2.sp1", u1, False)])]
nodump = '<rom name="u9.bin" size="512" status="nodump"/>'
def xml(root, rootattrs, element, wrap=lambda r: r):
    body = "".join('<%s name="%s"%s><description>%s</description>%s%s</%s>' % (element, n, extra, d,
        "".join(wrap("<rom %s/>" % attrs(*r)) for r in roms), wrap(nodump) if n == "bench" else "", element)
        for n, d, extra, _, roms in sets)
    return '<?xml version="1.0"?>\\n<%s%s>%s</%s>\\n' % (root, rootattrs, body, root)
open("logiqx.dat", "w").write(xml("datafile", "", "game").replace("<datafile>", "<datafile><header><name>Fixture</name></header>", 1))
open("listxml.xml", "w").write(xml("mame", ' build="0.251"', "machine"))
open("softlist.xml", "w").write(xml("softwarelist", ' name="fixture"', "software", lambda r: "<part><dataarea>%s</dataarea></part>" % r))
text = ""
for n, d, extra, clone, roms in sets:
    kind = "resource" if n == "neogeo" else "game"
    lines = ['\\tname %s' % n, '\\tdescription "%s"' % d] + (['\\t%s' % clone] if clone else [])
    for name, data, hexsize in roms:
        size = "0x%x" % len(data) if hexsize else "%d" % len(data)
        lines.append('\\trom ( name %s size %s crc %08x sha1 %s )' % (name, size, zlib.crc32(data), hashlib.sha1(data).hexdigest()))
    if n == "bench":
        lines.append('\\trom ( name u9.bin size 512 flags nodump )')
    text += "%s (\\n%s\\n)\\n\\n" % (kind, "\\n".join(lines))
open("clrmamepro.dat", "w").write(text)
`], { cwd: dir });
  const dumps = ['u1.bin', 'u2.bin'];
  const tool = path.join(path.dirname(nativeTool), 'romsig-identify');
  const env = { ...process.env, XDG_CACHE_HOME: path.join(dir, 'cache') };
  for (const catalogue of ['logiqx.dat', 'listxml.xml', 'softlist.xml', 'clrmamepro.dat']) {
    const people = spawnSync(tool, ['--dat', catalogue, ...dumps], { cwd: dir, encoding: 'utf8', env }).stdout;
    const json = JSON.parse(spawnSync(tool, ['--json', '--dat', catalogue, ...dumps], { cwd: dir, encoding: 'utf8', env }).stdout);
    // What the page once dropped: the description, the clone and the BIOS set.
    assert.match(people, /^bench \(Bench arcade\): 2 ROMs, 2 good$/m, catalogue);
    assert.match(people, /^ {2}also in: bench2 \(clone of bench\), neogeo \(BIOS\)$/m, catalogue);
    const { page } = await openPage();
    await (await page.$('#catalogues')).uploadFile(path.join(dir, catalogue));
    await settled(page);
    await choose(page, dumps.map((n) => path.join(dir, n)));
    await reportsOf(page);
    await page.waitForFunction(() => document.querySelectorAll('pre.answer').length === 2);
    const cards = await page.$$eval('.card', (cs) => cs.map((c) => ({
      rows: Array.from(c.querySelectorAll('table.matches tbody tr'), (tr) => Array.from(tr.cells, (td) => td.textContent)),
      answer: c.querySelector('pre.answer').textContent,
      first: c.querySelector('p.answer').textContent,
    })));
    const lines = people.split('\n\n')[0].split('\n');
    cards.forEach((card, k) => {
      const dump = json.dumps[k];
      assert.deepEqual(card.rows, dump.findings.flatMap((f) => f.roms.map((r) => [f.verdict, f.how ?? '-', r.catalogue, r.set, r.name, r.status])), catalogue);
      assert.equal(card.first, dump.findings[0].words, catalogue);
      assert.equal(card.answer, `${lines[k]}\n`, catalogue);
    });
    assert.equal(await page.$eval('#board pre.board', (p) => p.textContent), people.slice(people.indexOf('\n\n') + 2), catalogue);
    await page.close();
  }
});
