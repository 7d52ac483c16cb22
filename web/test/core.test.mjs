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
const pass = await require(path.join(webBuild, 'romsig-pass.js'))();

// The words of the parts `parts` of `bytes`, fed to `module` in pieces of
// at most `piece` bytes.
function passWords(module, bytes, parts, piece) {
  const chunk = module._romsig_chunk();
  module._romsig_part_begin(parts);
  for (let at = 0; at < bytes.length; at += piece) {
    const part = bytes.subarray(at, Math.min(bytes.length, at + piece));
    module.HEAPU8.set(part, chunk);
    module._romsig_part_feed(part.length);
  }
  const at = module._romsig_part_result() >> 2;
  return Array.from(module.HEAPU32.subarray(at, at + 26));
}

// The report of `bytes` named `name`, fed in pieces of at most `piece` bytes.
function report(bytes, name, piece) {
  const words = passWords(core, bytes, 31, piece);
  const held = core._malloc(4 * words.length);
  core.HEAPU32.set(words, held >> 2);
  const nameBytes = Buffer.from(name + '\0', 'utf8');
  const pointer = core._malloc(nameBytes.length);
  core.HEAPU8.set(nameBytes, pointer);
  const text = core._romsig_finish_joined(pointer, held);
  core._free(pointer);
  core._free(held);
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


test('the 128-bit pass gives the core\'s words, at every length its steps part at', () => {
  // Around the twelve-byte steps, the sixteen bytes the loads need, the
  // two runs from 512 bytes on, the sum's sixteen-byte loads, the CRCs'
  // 16 KiB blocks and a chunk.
  const lengths = [0, 1, 11, 12, 15, 16, 17, 27, 28, 29, 100, 511, 512, 513, 527, 540, 4099,
    16383, 16384, 16385, 3 * 16384 + 7, 65536 + 5];
  const bytes = new Uint8Array(core._romsig_chunk_size() + 3);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 2654435761) >>> 24;
  for (const length of [...lengths, bytes.length]) {
    const image = bytes.subarray(3, 3 + length);
    for (const piece of [length || 1, 13]) {
      if (piece === 13 && length > 4099) continue;  // fed in small pieces only up to there: one call a piece
      assert.deepEqual(passWords(pass, image, 31, piece), passWords(core, image, 31, piece), `${length} bytes in pieces of ${piece}`);
    }
  }
  // Each part alone leaves the others' words 0.
  const image = bytes.subarray(0, 1000);
  const all = passWords(core, image, 31, 1000);
  const [sum, digest, crc16, crc32, banks] = [[0], [1, 2, 3, 4, 5], [6], [7], [...Array(18).keys()].map((k) => 8 + k)];
  for (const [part, words] of [[16, sum], [2, digest], [4, crc16], [8, crc32], [1, banks]]) {
    const want = all.map((w, k) => (words.includes(k) ? w : 0));
    assert.deepEqual(passWords(pass, image, part, 1000), want, `part ${part}`);
  }
});
