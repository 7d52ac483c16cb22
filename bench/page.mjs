// The page's time on one image in headless Chromium beside sha1sum's on
// the same file (medians of interleaved runs, page cache warm).
//   node bench/page.mjs [BUILD_WEB] [MIB] [RUNS]     (defaults: build-web, 64, 5; after npm ci in web/)
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// puppeteer-core as web/package-lock.json pins it.
const puppeteer = createRequire(new URL('../web/package.json', import.meta.url))('puppeteer-core');
const [build = 'build-web', mib = '64', runs = '5'] = process.argv.slice(2);
const page_url = pathToFileURL(path.resolve(build, 'romsig.html')).href;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'romsig-page-bench-'));
const file = path.join(dir, 'image.bin');
fs.writeFileSync(file, crypto.randomBytes(Number(mib) << 20));
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const times = { page: [], sha1sum: [] };
for (let k = 0; k < Number(runs); ++k) {
  const page = await browser.newPage();
  if (process.env.ROMSIG_BENCH_CONSOLE) page.on('console', (m) => console.log(m.text()));
  await page.goto(page_url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  // From the file's choosing to its report, as the page itself sees them.
  await page.evaluate(() => {
    document.getElementById('files').addEventListener('change', () => { window.benchStart = performance.now(); });
    new MutationObserver(() => {
      if (document.body.dataset.state === 'done') window.benchEnd = performance.now();
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  });
  await (await page.$('#files')).uploadFile(file);
  await page.waitForFunction(() => window.benchEnd !== undefined, { timeout: 600000 });
  times.page.push(await page.evaluate(() => (window.benchEnd - window.benchStart) / 1000));
  await page.close();
  const s = performance.now();
  execFileSync('sha1sum', [file]);
  times.sha1sum.push((performance.now() - s) / 1000);
}
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
const p = median(times.page), s = median(times.sha1sum);
console.log(`${mib} MiB random image, median of ${runs} runs`);
console.log(`  the page, headless Chromium  ${p.toFixed(3)} s  ${(Number(mib) / p).toFixed(0)} MiB/s  ${(p / s).toFixed(2)} x sha1sum`);
console.log(`  sha1sum                      ${s.toFixed(3)} s  ${(Number(mib) / s).toFixed(0)} MiB/s  1.00 x sha1sum`);
