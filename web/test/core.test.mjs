// The WebAssembly core under node, fed as the page's worker feeds it: every
// fixture's report byte for byte as the native tool prints it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fixtures, webBuild } from './support.mjs';

const require = createRequire(import.meta.url);
const createRomsigCore = require(path.join(webBuild, 'romsig-core.js'));
const core = await createRomsigCore();

// The report of `bytes` named `name`, fed in pieces of at most `piece` bytes.
function report(bytes, name, piece) {
  const chunk = core._romsig_chunk();
  core._romsig_begin();
  for (let at = 0; at < bytes.length; at += piece) {
    const part = bytes.subarray(at, Math.min(bytes.length, at + piece));
    core.HEAPU8.set(part, chunk);
    core._romsig_feed(part.length);
  }
  const nameBytes = Buffer.from(name + '\0', 'utf8');
  const pointer = core._malloc(nameBytes.length);
  core.HEAPU8.set(nameBytes, pointer);
  const text = core._romsig_finish(pointer);
  core._free(pointer);
  assert.notEqual(text, 0);
  return Buffer.from(core.HEAPU8.slice(text, text + core._romsig_report_length())).toString('utf8');
}

const images = fs.readdirSync(fixtures).filter((f) => f.endsWith('.bin')).sort();

test('every fixture gets the tool\'s report, whole and in uneven chunks', () => {
  assert.ok(images.length >= 5);
  const chunkSize = core._romsig_chunk_size();
  for (const image of images) {
    const bytes = fs.readFileSync(path.join(fixtures, image));
    const want = fs.readFileSync(path.join(fixtures, image.replace(/\.bin$/, '.report')), 'utf8');
    for (const piece of [chunkSize, 7, 1]) {
      assert.equal(report(bytes, image, piece), want, `${image} in pieces of ${piece}`);
    }
  }
});

test('names are printed as given, in UTF-8', () => {
  const bytes = fs.readFileSync(path.join(fixtures, 'digits.bin'));
  const want = fs.readFileSync(path.join(fixtures, 'digits.report'), 'utf8').replace('digits.bin', 'u7 Zähler %s.bin');
  assert.equal(report(bytes, 'u7 Zähler %s.bin', 4096), want);
});

test('a read error has the tool\'s message', () => {
  assert.equal(core.UTF8ToString(core._romsig_read_error()), '\nFile read error! \n\n');
});
