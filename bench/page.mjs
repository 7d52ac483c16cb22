// The page's time on one image in headless Chromium, from the file's
// choosing to its report, beside sha1sum's and openssl sha1's on the same
// file (page cache warm). Each run of the page is paired with a run of each
// peer, in alternating order, and the ratio is taken pair by pair: the
// median, then the least and greatest.
//   node bench/page.mjs [BUILD_WEB] [MIB] [RUNS]     (defaults: build-web, 64, 5; after npm ci in web/)
// With ROMSIG_BENCH_CPUS set to a CPU list (as taskset takes it), the
// browser and the peers run on those CPUs alone; run this script on others,
// so that it takes none of their time. One core:
//   ROMSIG_BENCH_CPUS=14 taskset -c 0-13 node bench/page.mjs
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
const cpus = process.env.ROMSIG_BENCH_CPUS;
let executablePath = process.env.CHROMIUM ?? '/usr/bin/chromium';
if (cpus) {
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c ${cpus} ${executablePath} "$@"\n`, { mode: 0o755 });
  executablePath = wrapper;
}
const browser = await puppeteer.launch({ executablePath, headless: true, args });
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const spread = (v) => `${median(v).toFixed(2)}x (${Math.min(...v).toFixed(2)}-${Math.max(...v).toFixed(2)})`;
const peers = { 'openssl sha1': ['openssl', ['sha1', file]], sha1sum: ['sha1sum', [file]] };
const times = { page: [], 'openssl sha1': [], sha1sum: [] };

async function pageRun() {
  const page = await browser.newPage();
  if (process.env.ROMSIG_BENCH_CONSOLE) page.on('console', (m) => console.log(m.text()));
  await page.goto(page_url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  // The end is awaited, not polled for: polling would draw frames beside the page's own.
  await page.evaluate(() => {
    document.getElementById('files').addEventListener('change', () => { window.benchStart = performance.now(); });
    window.benchEnd = new Promise((resolve) => {
      new MutationObserver(() => {
        if (document.body.dataset.state === 'done') resolve(performance.now());
      }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
    });
  });
  await (await page.$('#files')).uploadFile(file);
  const seconds = await page.evaluate(async () => (await window.benchEnd - window.benchStart) / 1000);
  await page.close();
  return seconds;
}

function peerRun(name) {
  const [command, list] = peers[name];
  const s = performance.now();
  if (cpus) execFileSync('taskset', ['-c', cpus, command, ...list]);
  else execFileSync(command, list);
  return (performance.now() - s) / 1000;
}

for (let k = 0; k < Number(runs); ++k) {
  // Page first in even rounds, the peers first in odd ones.
  if (k % 2 === 0) times.page.push(await pageRun());
  for (const name of Object.keys(peers)) times[name].push(peerRun(name));
  if (k % 2 === 1) times.page.push(await pageRun());
}
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
console.log(`${mib} MiB random image, ${runs} pairs of runs${cpus ? `, on CPUs ${cpus}` : ''}`);
console.log(`  the page, headless Chromium  ${median(times.page).toFixed(3)} s  ${(Number(mib) / median(times.page)).toFixed(0)} MiB/s`);
for (const name of Object.keys(peers)) {
  const ratios = times.page.map((t, k) => t / times[name][k]);
  console.log(`  ${name.padEnd(28)} ${median(times[name]).toFixed(3)} s  the page ${spread(ratios)} its time`);
}
