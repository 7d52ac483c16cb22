// axe-core over the page in headless Chromium, at its default rules, in
// each state a bench reaches: empty, with cards, a comparison, catalogues
// and identification, the reads of one chip, a card's checksums; on a
// laptop and on a phone, light and dark.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { fixtures, webBuild } from './support.mjs';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const pageUrl = pathToFileURL(path.join(webBuild, 'romsig.html')).href;
let browser;
let scratch;

before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--allow-file-access-from-files'],
  });
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'romsig-a11y-'));
});

after(async () => {
  await browser?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const settled = (page) => page.waitForFunction(() => document.body.dataset.state === 'done', { timeout: 60000 });

// axe's violations, each as its rule and the nodes it names.
async function violations(page) {
  const result = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const run = await window.axe.run(document);
    return run.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, axeSource);
  return result;
}

const laptop = { width: 1366, height: 900 }, phone = { width: 390, height: 844, isMobile: true };
for (const [viewport, scheme] of [[laptop, 'light'], [laptop, 'dark'], [phone, 'light'], [phone, 'dark']]) {
  test(`axe finds nothing in any state, ${viewport.width} px wide, ${scheme}`, async () => {
    const page = await browser.newPage();
    // axe is run into the page; its policy would keep it out.
    await page.setBypassCSP(true);
    await page.setViewport(viewport);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    const states = {};
    states.empty = await violations(page);
    await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'), path.join(fixtures, 'compare/good.bin'));
    await settled(page);
    states.cards = await violations(page);
    await (await page.$('#good')).uploadFile(path.join(fixtures, 'compare/good.bin'));
    await (await page.$('#dump')).uploadFile(path.join(fixtures, 'compare/d5-stuck-1.bin'));
    await settled(page);
    states.comparison = await violations(page);
    const dat = path.join(scratch, 'digits.dat');
    fs.writeFileSync(dat, 'game ( name bench rom ( name digits.bin size 9 crc cbf43926 ) )\n');
    await (await page.$('#catalogues')).uploadFile(dat);
    await settled(page);
    states.identified = await violations(page);
    // Each word of the table of matches on one line: none broken to fit.
    const broken = await page.$$eval('table.matches th, table.matches td', (cells) => cells.filter((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const lines = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
      return lines > cell.textContent.trim().split(/\s+/).length;
    }).map((cell) => cell.textContent));
    assert.deepEqual(broken, []);
    await (await page.$('#reads-files')).uploadFile(...['good.bin', 'd5-stuck-1.bin', 'good.bin'].map((n) => path.join(fixtures, 'compare', n)));
    await settled(page);
    states.reads = await violations(page);
    await page.click('.card .sums summary');
    await settled(page);
    await page.waitForFunction(() => document.querySelector('.card pre.sums-table').textContent !== '');
    states.checksums = await violations(page);
    for (const [state, found] of Object.entries(states)) assert.deepEqual(found, [], state);
    await page.close();
  });
}

// What the live region says once the jobs are done: the verdict, a failed
// file's message, the catalogues' count, the reads' verdict.
test('the live region says what each job found', async () => {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const spoken = () => page.$eval('#status', (s) => s.textContent);
  await (await page.$('#good')).uploadFile(path.join(fixtures, 'compare/good.bin'));
  assert.equal(await spoken(), 'good.bin is now the known-good image.');
  await (await page.$('#dump')).uploadFile(path.join(fixtures, 'compare/d5-stuck-1.bin'));
  await settled(page);
  assert.equal(await spoken(), 'Compared: D5 stuck at 1');
  const bad = path.join(scratch, 'bad.hex');
  fs.writeFileSync(bad, ':0300000001020300\n');
  await (await page.$('#files')).uploadFile(bad);
  await settled(page);
  const error = await page.$eval('.card .error', (p) => p.textContent);
  assert.match(error, /^bad\.hex line 1: /);
  assert.equal(await spoken(), error);
  const dat = path.join(scratch, 'one.dat');
  fs.writeFileSync(dat, 'game ( name bench rom ( name digits.bin size 9 crc cbf43926 ) )\n');
  await (await page.$('#catalogues')).uploadFile(dat);
  await settled(page);
  assert.equal(await spoken(), 'Catalogues: 1 ROM.');
  await (await page.$('#reads-files')).uploadFile(path.join(fixtures, 'digits.bin'), path.join(fixtures, 'digits.bin'));
  await settled(page);
  assert.equal(await spoken(), 'Reads: 2 reads of 9 bytes: identical');
  await page.close();
});

// With a catalogue: one dump's verdict said in the tool's words, several
// counted; each verdict marked (not by colour alone); the answers above the
// tools, the first one on a phone's first screen; skip links to each part.
test('verdicts are said, marked and come first', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const dat = path.join(scratch, 'verdicts.dat');
  fs.writeFileSync(dat, 'game ( name bench rom ( name digits.bin size 9 crc cbf43926 ) rom ( name good.bin size 1024 crc 00000000 )'
    + ' rom ( name u9.bin size 16 crc 11111111 ) )\n');
  await (await page.$('#catalogues')).uploadFile(dat);
  await settled(page);
  const spoken = () => page.$eval('#status', (s) => s.textContent);
  await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'));
  await settled(page);
  assert.equal(await spoken(), 'digits.bin: good (size and CRC-32 only; the catalogue has no SHA-1): digits.bin of bench');
  // Its answer brought onto the screen, its card's name focused.
  assert.deepEqual(await page.evaluate(() => {
    const box = document.querySelector('.card p.answer').getBoundingClientRect();
    return [document.activeElement.textContent, box.top >= 0 && box.bottom <= window.innerHeight];
  }), ['digits.bin', true]);
  await (await page.$('#files')).uploadFile(path.join(fixtures, 'compare/good.bin'), path.join(fixtures, 'erased.bin'),
    path.join(fixtures, 'ramp.bin'));
  await settled(page);
  // The board's ROM that no dump is good for is counted with them.
  assert.equal(await spoken(), '3 dumps: 1 bad?, 1 blank, 1 unknown, 1 missing');
  const marks = await page.$$eval('.card p.answer', (ps) => ps.map((p) => [p.dataset.verdict, getComputedStyle(p, '::before').content]));
  assert.equal(marks.length, 4);
  for (const [verdict, mark] of marks) assert.ok(verdict && mark !== 'none' && mark !== '', `${verdict}: ${mark}`);
  const byVerdict = new Map(marks);
  assert.equal(new Set(byVerdict.values()).size, byVerdict.size, 'each verdict its own mark');
  // The board and the answers before the tools; a skip link to each part shown.
  assert.deepEqual(await page.$$eval('main > section, main > div#reports', (es) => es.filter((e) => !e.hidden).map((e) => e.id)),
    ['board', 'overview', 'reports', 'compare', 'reads']);
  assert.deepEqual(await page.$$eval('nav.skip a', (as) => as.filter((a) => !a.hidden).map((a) => a.getAttribute('href'))),
    ['#board', '#overview', '#compare', '#reads']);
  // Every control a finger can hit: 44 CSS px each way, on the phone.
  await page.click('.card:nth-child(1) .sums summary');
  await page.click('.card:nth-child(1) .fault summary');
  await page.click('#overview details.sheet summary');
  await settled(page);
  const controls = await page.evaluate(() => [...document.querySelectorAll('button, label.button, select, input, summary, a, label:has(> input[type="checkbox"])')]
    .filter((e) => e.getClientRects().length > 0 && !e.closest('[hidden]') && getComputedStyle(e).display !== 'none'
      && !(e.tagName === 'INPUT' && (e.type === 'file' || e.type === 'checkbox')))
    .map((e) => { const r = e.getBoundingClientRect(); return [e.tagName + '.' + e.className + ' ' + e.textContent.trim().slice(0, 20), Math.round(r.width), Math.round(r.height)]; }));
  assert.ok(controls.length > 30, `${controls.length} controls`);
  assert.deepEqual(controls.filter(([, w, h]) => w < 44 || h < 44), []);
  await page.close();
});

// On a phone a long name breaks only after '/', ':', '.', '_' or '-', and
// the summary's name leads to its card, its answer in view.
test('names break where a path does, and the summary leads to each card', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const dir = fs.mkdtempSync(path.join(scratch, 'names-'));
  const long = path.join(dir, 'arcade_board-spare.zip');
  execFileSync('python3', ['-c', `
import zipfile
with zipfile.ZipFile("${long}", "w") as z:
    for k in range(11):
        z.writestr("board1/gfx-background-tiles-layer%d_final.5h" % k, bytes(range(256)) * (k + 1))
`]);
  await (await page.$('#files')).uploadFile(long, path.join(fixtures, 'digits.bin'));
  await settled(page);
  // Where each line of each card's name and each summary name starts: after one of those characters.
  const breaks = await page.evaluate(() => [...document.querySelectorAll('.card-head h2, table.summary th a')].flatMap((e) => {
    const text = e.textContent, out = [];
    const range = document.createRange();
    let top = null, offset = 0;
    for (const node of [...e.childNodes].filter((n) => n.nodeType === 3)) {
      for (let k = 0; k < node.length; ++k, ++offset) {
        range.setStart(node, k);
        range.setEnd(node, k + 1);
        const rect = range.getClientRects()[0];
        if (!rect) continue;
        if (top !== null && rect.top > top + 2) out.push(text[offset - 1]);
        top = rect.top;
      }
    }
    return out;
  }));
  assert.ok(breaks.length > 0, 'a long name is broken');
  for (const c of breaks) assert.ok('/:._-'.includes(c), `broken after '${c}'`);
  // From the top of the page to the last of twelve cards: two skip links,
  // then the list, one stop however long, where End takes the last name.
  assert.equal(await page.$$eval('.card', (cs) => cs.length), 12);
  await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  await page.mouse.click(2, 2);  // where the next Tab starts from: the top
  const focusedIs = (selector) => page.evaluate((s) => document.activeElement.matches(s), selector);
  await page.keyboard.press('Tab');
  assert.ok(await focusedIs('nav.skip a'), 'the first stop is a skip link');
  let presses = 1;
  for (; presses < 40 && !(await focusedIs('table.summary th a')); ++presses) {
    if (await focusedIs('nav.skip a[href="#overview"]')) await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
  }
  assert.ok(presses <= 5, `${presses} Tab presses to the list`);
  assert.ok(await focusedIs('table.summary tr:first-child th a'));
  await page.keyboard.press('ArrowDown');
  assert.ok(await focusedIs('table.summary tr:nth-child(2) th a'));
  await page.keyboard.press('ArrowRight');
  assert.ok(await focusedIs('table.summary tr:nth-child(2) button.show-sha1'), 'a phone\'s SHA-1 button is beside its name');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('End');
  assert.ok(await focusedIs('table.summary tr:last-child th a'));
  // Tab leaves the list at once, and Shift+Tab comes back to where it was.
  assert.equal(await page.$$eval('table.summary a, table.summary button', (es) => es.filter((e) => e.tabIndex === 0).length), 1);
  // The summary's last name leads to its card: focused, its answer in view.
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => {
    const e = document.activeElement;
    const answer = e.closest('.card').querySelector('p.answer').getBoundingClientRect();
    return [e.textContent, answer.top >= 0 && answer.bottom <= window.innerHeight];
  }), ['digits.bin', true]);
  await page.close();
});

// Where the focus goes: to a new view's card (the same view twice is the
// one card), to the comparison, and after Remove to the next card, after
// Clear all to the file button.
test('each result takes the focus, in view, and removing a card passes it on', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'), path.join(fixtures, 'compare/good.bin'));
  await settled(page);
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    const box = e.getBoundingClientRect();
    return { text: e.tagName === 'H2' ? e.textContent : e.id || e.textContent, inView: box.top >= 0 && box.bottom <= window.innerHeight };
  });
  await page.click('.card:nth-child(1) button.even');
  await settled(page);
  assert.deepEqual(await focused(), { text: 'digits.bin [even]', inView: true });
  await page.click('.card:nth-child(1) button.even');
  await settled(page);
  assert.equal(await page.$$eval('.card', (cs) => cs.length), 3);
  assert.deepEqual(await focused(), { text: 'digits.bin [even]', inView: true });
  await (await page.$('#good')).uploadFile(path.join(fixtures, 'compare/good.bin'));
  await (await page.$('#dump')).uploadFile(path.join(fixtures, 'compare/d5-stuck-1.bin'));
  await settled(page);
  assert.deepEqual(await focused(), { text: 'Compare a dump with its known-good image', inView: true });
  // On a phone the verdict also stands above the box, at the page's own size.
  assert.deepEqual(await page.$eval('#compare p.verdict', (p) => [p.textContent, parseFloat(getComputedStyle(p).fontSize) >= 16]),
    ['D5 stuck at 1', true]);
  await page.click('.card:nth-child(2) button.remove');
  assert.equal((await focused()).text, 'good.bin');
  await page.click('#clear');
  assert.equal((await focused()).text, 'files');
  await page.close();
});

// A file being read stops at Cancel, says so, and the next file is read.
test('a file being read is cancelled, and the page goes on, with one worker and with several', async () => {
  const big = path.join(scratch, 'flash 1400M.bin');
  const fd = fs.openSync(big, 'w');
  fs.writeSync(fd, Buffer.from([1, 2, 3]), 0, 3, 1400 * (1 << 20) - 3);
  fs.closeSync(fd);
  // One core: the worker streams the file itself; else a reader reads it.
  for (const cores of [1, undefined]) {
    const page = await browser.newPage();
    if (cores) {
      await page.evaluateOnNewDocument((n) => {
        Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n });
      }, cores);
    }
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    await (await page.$('#files')).uploadFile(big);
    await page.waitForFunction(() => !document.querySelector('.card button.cancel').hidden, { timeout: 60000 });
    assert.equal(await page.$eval('.card button.cancel', (b) => b.getAttribute('aria-label')), 'Cancel: flash 1400M.bin');
    assert.match(await page.$eval('.card .percent', (s) => s.textContent), /^\d+ %$/);
    const started = Date.now();
    await page.click('.card button.cancel');
    await settled(page);
    console.log(`# cancelled in ${Date.now() - started} ms`);
    assert.equal(await page.$eval('.card .error', (p) => p.textContent), 'flash 1400M.bin: cancelled');
    await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'));
    await settled(page);
    assert.match(await page.$eval('.card:nth-child(2) pre.report', (p) => p.textContent), /File Name = digits\.bin/);
    await page.close();
  }
  fs.rmSync(big);
});

// Catalogues chosen one after another add up; Clear catalogues lets them go.
test('catalogues chosen again are added, and cleared', async () => {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const a = path.join(scratch, 'a.dat'), b = path.join(scratch, 'b.dat');
  fs.writeFileSync(a, 'game ( name a rom ( name digits.bin size 9 crc cbf43926 ) )\n');
  fs.writeFileSync(b, 'game ( name b rom ( name other.bin size 3 crc 12345678 ) )\n');
  const state = () => page.$eval('#catalogue-status', (p) => p.textContent);
  await (await page.$('#catalogues')).uploadFile(a);
  await settled(page);
  assert.equal(await state(), 'Every card is held against 1 ROM of a.dat.');
  await (await page.$('#catalogues')).uploadFile(b);
  await settled(page);
  assert.equal(await state(), 'Every card is held against 2 ROMs of a.dat, b.dat.');
  await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'));
  await settled(page);
  assert.equal(await page.$eval('.card .matches-box', (m) => m.hidden), false);
  await page.click('#catalogues-clear');
  await settled(page);
  assert.match(await state(), /^Logiqx or ClrMamePro DATs/);
  assert.equal(await page.$eval('.card .matches-box', (m) => m.hidden), true);
  assert.equal(await page.$eval('#status', (s) => s.textContent), 'Catalogues cleared.');
  await page.close();
});

// On a laptop every SHA-1 of the summary stands on one line, and nothing scrolls sideways.
test('a wide screen keeps the summary\'s SHA-1 on one line', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1366, height: 900 });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const long = path.join(scratch, 'a dump read at the bench from board 2, position U17 (second read).bin');
  fs.copyFileSync(path.join(fixtures, 'digits.bin'), long);
  await (await page.$('#files')).uploadFile(long, path.join(fixtures, 'compare/good.bin'));
  await settled(page);
  const lines = await page.$$eval('table.summary tbody td:nth-child(6)', (tds) => tds.map((td) => {
    const range = document.createRange();
    range.selectNodeContents(td);
    return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
  }));
  assert.deepEqual(lines, [1, 1]);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  await page.close();
});

// Files chosen together: their summary comes into view once they are read.
test('the summary comes into view after files are chosen', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await (await page.$('#files')).uploadFile(path.join(fixtures, 'digits.bin'), path.join(fixtures, 'compare/good.bin'),
    path.join(fixtures, 'compare/d5-stuck-1.bin'));
  await settled(page);
  assert.deepEqual(await page.evaluate(() => {
    const e = document.activeElement;
    const box = e.getBoundingClientRect();
    return [e.textContent, box.top >= 0 && box.bottom <= window.innerHeight];
  }), ['Summary', true]);
  await page.close();
});

// A folder chosen is read through, its files and its folders' files each a
// card named by its path, in name order.
test('a folder becomes a card per file, named by its path', async () => {
  const dir = path.join(scratch, 'board');
  fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
  fs.copyFileSync(path.join(fixtures, 'digits.bin'), path.join(dir, 'u2.bin'));
  fs.copyFileSync(path.join(fixtures, 'digits.bin'), path.join(dir, 'sub', 'u1.bin'));
  fs.copyFileSync(path.join(fixtures, 'compare/good.bin'), path.join(dir, 'a.bin'));
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await (await page.$('#folder')).uploadFile(dir);
  await settled(page);
  assert.deepEqual(await page.$$eval('pre.report', (ps) => ps.map((p) => p.dataset.name)),
    ['board/a.bin', 'board/sub/u1.bin', 'board/u2.bin']);
  assert.match(await page.$eval('pre.report', (p) => p.textContent), /File Name = board\/a\.bin/);
  await page.close();
});

// A dropped folder is read through the entries a drop gives (made here in
// the page, as the browser makes them, since no test can drag a folder):
// each file a card; a folder the browser will not read is said.
test('a dropped folder becomes a card per file, and an unreadable one is said', async () => {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await page.evaluate(() => {
    const file = (name, text) => ({ isFile: true, isDirectory: false, name, fullPath: name,
      file: (ok) => ok(new File([text], name.split('/').pop())) });
    const folder = (name, children, fails) => ({ isFile: false, isDirectory: true, name, fullPath: name,
      createReader: () => {
        let given = false;
        return { readEntries: (ok, fail) => (fails ? fail(new Error('denied')) : ok(given ? [] : ((given = true), children))) };
      } });
    const dropped = folder('/dumps', [file('/dumps/u2.bin', '123456789'), folder('/dumps/locked', [], true),
      file('/dumps/u1.bin', '12345')]);
    const event = new Event('drop', { cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files: [], items: [{ webkitGetAsEntry: () => dropped }] } });
    window.dispatchEvent(event);
  });
  await page.waitForFunction(() => document.querySelectorAll('pre.report').length === 2);
  await settled(page);
  assert.deepEqual(await page.$$eval('pre.report', (ps) => ps.map((p) => p.dataset.name)), ['dumps/u1.bin', 'dumps/u2.bin']);
  assert.equal(await page.$eval('#status', (s) => s.textContent), 'dumps/locked: the browser will not read this folder');
  await page.close();
});
