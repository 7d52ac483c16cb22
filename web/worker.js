// The worker: romsig's core (loaded above as createRomsigCore, with JSZip
// for zip archives and saxes for XML catalogues) over one job at a time. A
// plain file is read in chunks, so that no image is ever held whole; an
// Intel HEX or S-record file, a view and a comparison need the whole image,
// and hold it. A job that fails, the core running out of
// memory included, says so on its card, and the next job runs on a core
// started afresh where the old one can no longer be trusted.
let core = createRomsigCore();
// The pass over an image's bytes goes through a module of its own built for
// WebAssembly's 128-bit instructions, where the page found the browser has
// them (`wideInstructions`, set before this script), else through the core.
let feeder = wideInstructions ? createRomsigPass() : core;
// The hot loops run once before any file needs them, so that the browser's
// optimizing compiler has them ready: a first megabyte otherwise goes at a
// third of the speed. The feeder is handed out only after, since a file
// chosen as the page opens would otherwise have these bytes fed into its pass.
feeder = Promise.all([core, feeder]).then(([m, f]) => {
  f._romsig_part_begin(31);
  for (let k = 0; k < 16; ++k) f._romsig_part_feed(1 << 16);
  // And the report made from them once, which the first time takes a few
  // milliseconds more than after.
  joinedReport(m, partWords(f), 'warm');
  self.postMessage({ ready: true });
  return f;
});

// What each card's image is, for the views of it: the File itself, a zip's
// member, or the bytes a conversion or a view made; and each opened zip's
// members.
const images = new Map();
const archives = new Map();

const textFormats = [
  { name: 'Intel HEX', code: 0, pattern: /\.(hex|ihx|mcs)$/i },
  { name: 'S-record', code: 1, pattern: /\.(s19|s28|s37|srec|mot)$/i },
];

// A failure of the job's own, said as it stands on the job's card.
class Refusal extends Error {}

// The jobs the page has called off: a file being read stops at its next piece.
const cancelled = new Set();

// `port`, its messages given to `answer` from now on.
function listen(port, answer) {
  port.addEventListener('message', answer);
  port.start();
  return port;
}

let queue = Promise.resolve();
self.addEventListener('message', (event) => {
  const job = event.data;
  if (!job || typeof job.kind !== 'string') return;
  if (job.kind === 'cancel') {
    // At once, not after the job it calls off.
    cancelled.add(job.id);
    return;
  }
  if (job.kind === 'forget') {
    // After the jobs before it, which may still need what it lets go.
    queue = queue.then(async () => {
      images.delete(job.id);
      archives.delete(job.id);
      // The board without the card, where it was on it.
      const m = await core;
      m._romsig_board_forget(job.id);
      const text = m._romsig_board();
      self.postMessage({ board: new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_identification_length())),
        missing: m._romsig_board_missing() });
    });
    return;
  }
  if (job.kind === 'helper') {
    // The port to a second worker, which the page started for large files.
    helper = listen(job.port, helperAnswered);
    return;
  }
  if (job.kind === 'serve') {
    // This is such a worker: it feeds its parts of the passes whose pieces
    // come in on `port`, and hands each piece on to `next` where there is
    // one, else answers on `port`. The first after the readers takes their
    // pieces on `port` and the ports in `readers`, and puts them in order.
    const out = job.next ?? job.port;
    if (job.readers) {
      for (const port of [job.port, ...job.readers]) listen(port, (message) => gather(message.data, out));
    } else {
      listen(job.port, (message) => partJob(message.data, out));
    }
    return;
  }
  if (job.kind === 'reader') {
    // The ports to the workers that read large files for this one, and to
    // the last of the workers their pieces go through on their way here.
    readers = job.ports.map((port) => listen(port, () => {}));
    listen(job.last, readerAnswered);
    chained = job.chained;
    return;
  }
  if (job.kind === 'read') {
    // This is such a worker: it reads, and hands each piece to `first`.
    readerMain = listen(job.main, (message) => readerJob(message.data));
    readerFirst = job.first;
    return;
  }
  const run = { file: sign, member: signMember, view: signView, compare, reads, sums, sumsAll, fault, sheet, catalogues: loadCatalogues, identify }[job.kind];
  queue = queue.then(() => run(job)).catch((error) => failed(job, error));
});

// A refusal says what it refuses; anything else is the browser's or the
// core's failure, running out of memory most often.
function failed(job, error) {
  let text;
  if (error instanceof Refusal) {
    text = error.message;
  } else {
    const message = String((error && error.message) || error);
    // An abort leaves the core's heap as it was at that moment: start anew.
    if (error instanceof WebAssembly.RuntimeError || /abort/i.test(message)) {
      core = createRomsigCore();
      feeder = wideInstructions ? createRomsigPass() : core;
    }
    const memory = error instanceof RangeError || /memory|OOM|abort/i.test(message);
    text = `${job.name ?? 'the images'}: ${memory ? 'too large for this browser' : message}`;
  }
  if (job.kind === 'compare') {
    self.postMessage({ id: job.id, comparison: `romsig-compare: ${text}\n` });
  } else if (job.kind === 'reads') {
    self.postMessage({ id: job.id, reads: `romsig-reads: ${text}\n` });
  } else if (job.kind === 'sums') {
    self.postMessage({ id: job.id, sums: `romsig-sum: ${text}\n` });
  } else if (job.kind === 'sumsAll') {
    self.postMessage({ id: job.id, sumsAll: `romsig-sum: ${text}\n` });
  } else if (job.kind === 'fault') {
    self.postMessage({ id: job.id, fault: `romsig-fault: ${text}\n` });
  } else if (job.kind === 'sheet') {
    self.postMessage({ id: job.id, sheet: `romsig-sheet: ${text}\n` });
  } else {
    self.postMessage({ id: job.id, error: text });
  }
}

// The most the module's heap can hold of one image: its sizes are 32-bit.
const heldMax = 2 ** 31 - 1;

// `bytes` into the module's heap; its address, which the caller frees.
function place(m, bytes, name) {
  if (bytes.length > heldMax) throw new Refusal(`${name}: too large for this browser`);
  const at = m._malloc(Math.max(1, bytes.length));
  if (at === 0) throw new Refusal(`${name}: too large for this browser`);
  m.HEAPU8.set(bytes, at);
  return at;
}

function withName(m, name, use) {
  const at = place(m, new TextEncoder().encode(name + '\0'), name);
  try {
    return use(at);
  } finally {
    m._free(at);
  }
}

// The tool's message for a file that could not be read, as its report.
function readError(m, id) {
  self.postMessage({ id, report: m.UTF8ToString(m._romsig_read_error()) });
}

function reportText(m, pointer) {
  if (pointer === 0) return 'romsig: the name is too long for a report\n';
  return new TextDecoder().decode(m.HEAPU8.slice(pointer, pointer + m._romsig_report_length()));
}

// The report and its values, which the page's summary shows.
function reported(m, pointer) {
  const values = pointer === 0 ? null : JSON.parse(m.UTF8ToString(m._romsig_report_values_json())).report;
  return { report: reportText(m, pointer), values };
}

// An image held whole, as romsig-compare holds it, is at most 1 GiB.
const wholeMax = 2 ** 30;

async function wholeFile(file) {
  // Refused before it is read, in the tool's words.
  if (file.size > wholeMax) throw new Refusal(`${file.name}: larger than 1 GiB`);
  const bytes = new Uint8Array(file.size);
  for (let done = 0; done < file.size; done += 1 << 20) {
    const part = new Uint8Array(await file.slice(done, Math.min(file.size, done + (1 << 20))).arrayBuffer());
    bytes.set(part, done);
  }
  return bytes;
}

function hexAddress(value, width) {
  return '0x' + value.toString(16).toUpperCase().padStart(width, '0');
}

// The pieces of `file` in order. A few are asked for ahead, so that the
// browser reads them while the one before is worked on. The browser's cost
// of a read is mostly per piece, so pieces are large; but the first ones
// are small, since the first read is waited for by every worker, and pieces
// asked for together come together; and so are the last, since each worker
// a piece goes through waits for the one before it to be done with it.
const piecesAhead = 4;
const pieceSizes = [1 << 18, 1 << 20, 2 << 20, 4 << 20];
async function* piecesOf(file, lane = 0, lanes = 1) {
  const ends = [];
  for (let at = 0, k = 0; at < file.size; ++k) {
    // No more than half of what is left, down to a mebibyte.
    const left = file.size - at;
    const most = Math.max(1 << 20, pieceSizes.filter((size) => 2 * size <= left).at(-1) ?? 0);
    at += Math.min(pieceSizes[Math.min(k, pieceSizes.length - 1)], most, left);
    ends.push(at);
  }
  const mine = ends.map((end, k) => k).filter((k) => k % lanes === lane);
  const piece = (k) => {
    const read = file.slice(k === 0 ? 0 : ends[k - 1], ends[k]).arrayBuffer();
    read.catch(() => {});  // awaited in its turn, unless an earlier piece fails first
    return read;
  };
  const coming = [];
  for (let j = 0; j < Math.min(piecesAhead, mine.length); ++j) coming.push(piece(mine[j]));
  for (let j = 0; j < mine.length; ++j) {
    const buffer = await coming.shift();
    if (j + piecesAhead < mine.length) coming.push(piece(mine[j + piecesAhead]));
    yield buffer;
  }
}

// `bytes` (an ArrayBuffer or a view of one) put in the core's chunk buffer a
// chunk at a time, each given to `feed(length)`.
function intoCore(m, bytes, feed) {
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  const chunk = m._romsig_chunk(), size = m._romsig_chunk_size();
  for (let at = 0; at < view.length; at += size) {
    const part = view.subarray(at, Math.min(view.length, at + size));
    m.HEAPU8.set(part, chunk);
    feed(part.length);
  }
}

// The bytes of `file` in order, as the browser streams them: where one
// worker does everything, it reads in chunks the browser sizes to what it
// can spare, which costs it less than pieces asked for. Where the stream
// takes a buffer of ours, every chunk comes into the same one, which halves
// the browser's cost of reading: each chunk is gone once the next is asked for.
async function* streamOf(file) {
  const stream = file.stream();
  let reader, buffer = null;
  try {
    reader = stream.getReader({ mode: 'byob' });
    buffer = new ArrayBuffer(1 << 20);
  } catch {
    reader = stream.getReader();
  }
  try {
    for (;;) {
      const { done, value } = await (buffer ? reader.read(new Uint8Array(buffer)) : reader.read());
      if (done) return;
      if (buffer) buffer = value.buffer;
      yield value;
    }
  } finally {
    // Stopped early (cancelled, or refused): the browser reads no further.
    reader.cancel().catch(() => {});
  }
}

// The parts of a pass that the workers share out (as the core numbers them),
// and the words romsig_part_result gives of them: the report takes each
// part's words from the worker that fed it.
const parts = { banks: 1, digest: 2, crc16: 4, crc32: 8, sum: 16 };
const passWords = 26;

// Files from this size on are signed by two workers where the page started two.
const splitFrom = 4 << 20;
let helper = null;
let helperJobs = 0;
const helperWaiting = new Map();

function helperAnswered(event) {
  const answer = event.data;
  const waiting = helperWaiting.get(answer.id);
  if (!waiting) return;
  helperWaiting.delete(answer.id);
  if (answer.shares) waiting.resolve(answer.shares);
  else waiting.reject(new Error(answer.failed));
}

// The parts `these` of the pieces sent, from the second worker, as its
// share; null without one. Each piece is read once, here, and handed over whole.
function helperPart(these) {
  if (!helper) return null;
  const id = ++helperJobs;
  const port = helper;
  port.postMessage({ id, begin: true, plan: [these] });
  const done = new Promise((resolve, reject) => helperWaiting.set(id, { resolve, reject }));
  done.catch(() => {});  // awaited once this side is through, unless it fails first
  return {
    send: (buffer) => port.postMessage({ id, piece: buffer }, [buffer]),
    finish: () => {
      port.postMessage({ id, end: true });
      return done;
    },
  };
}

// A part worker's side: the first of `plan`'s parts of the pieces it is
// handed, the rest of the plan handed on with them to `out`; at the end, the
// words of every worker so far, each with the parts it fed.
let parting = Promise.resolve();
let feeding = 0;
function partJob(job, out) {
  parting = parting.then(async () => {
    const m = await feeder;
    if (job.begin) {
      feeding = job.plan[0];
      m._romsig_part_begin(feeding);
      if (job.plan.length > 1) out.postMessage({ id: job.id, begin: true, plan: job.plan.slice(1) });
    } else if (job.piece) {
      intoCore(m, job.piece, (n) => m._romsig_part_feed(n));
      if (job.relay) out.postMessage(job, [job.piece]);
    } else if (job.failed !== undefined) {
      out.postMessage(job);
    } else {
      out.postMessage({ id: job.id, end: true, shares: [...(job.shares ?? []), [partWords(m), feeding]] });
    }
  }).catch((error) => out.postMessage({ id: job.id, failed: String((error && error.message) || error) }));
}

// The first part worker's side, after the readers: each reader's pieces as
// they come, given to partJob in the file's order, and the end once every
// reader has ended.
const gathering = new Map();
function gather(job, out) {
  if (job.failed !== undefined) {
    partJob(job, out);
    return;
  }
  let g = gathering.get(job.id);
  if (!g) {
    g = { begun: false, lanes: 0, next: 0, waiting: new Map(), ended: 0 };
    gathering.set(job.id, g);
  }
  if (job.begin) {
    g.begun = true;
    g.lanes = job.lanes;
    partJob(job, out);
  } else if (job.piece) {
    g.waiting.set(job.k, job);
  } else if (job.end) {
    g.ended += 1;
  }
  if (!g.begun) return;
  for (; g.waiting.has(g.next); ++g.next) {
    partJob(g.waiting.get(g.next), out);
    g.waiting.delete(g.next);
  }
  // Every reader has ended: what is still waiting follows a piece that a
  // stopped reader never sent, and is dropped.
  if (g.ended === g.lanes) {
    gathering.delete(job.id);
    partJob({ id: job.id, end: true }, out);
  }
}

// The reader's side. It reads a file in pieces, a few ahead, and hands each
// through the part workers to the first worker, which says when it took
// each; it reads no further than a few pieces ahead of it. Where there are
// several readers, reader `lane` of `lanes` reads every lanes-th piece from
// its lane-th on.
let readerMain = null;
let readerFirst = null;
const readings = new Map();

function readerJob(job) {
  const r = readings.get(job.id);
  if (job.file) readFor(job);
  else if (r && job.took) r.took += 1;
  else if (r && job.stop) r.stop = true;
  if (r && r.wake) r.wake();
}

async function readFor({ id, file, plan, lane, lanes }) {
  const r = { stop: false, sent: 0, took: 0, wake: null };
  readings.set(id, r);
  try {
    if (lane === 0) readerFirst.postMessage({ id, begin: true, plan, lanes });
    for await (const buffer of piecesOf(file, lane, lanes)) {
      // As many on their way as it reads ahead, shared among the readers:
      // more only wait longer in front of the SHA-1.
      while (!r.stop && r.sent - r.took >= Math.ceil(piecesAhead / lanes)) {
        await new Promise((resolve) => { r.wake = resolve; });
        r.wake = null;
      }
      if (r.stop) break;
      readerFirst.postMessage({ id, piece: buffer, relay: true, k: lane + lanes * r.sent }, [buffer]);
      r.sent += 1;
    }
  } catch (error) {
    readerFirst.postMessage({ id, failed: String((error && error.message) || error) });
  } finally {
    readings.delete(id);
    // The first worker ignores the end where it no longer waits for it.
    readerFirst.postMessage({ id, end: true });
  }
}

// The first worker's side: the pieces of a file the readers read, each
// given to `use(buffer)`; then the words of every worker that fed a part.
let readers = [];
let chained = 0;  // the part workers between the readers and this one
const fromReader = new Map();

function readerAnswered(event) {
  const a = event.data;
  const j = fromReader.get(a.id);
  if (!j) return;
  if (a.piece) j.pieces.push(a);
  else if (a.failed !== undefined) j.failed = j.failed ?? a.failed;
  else if (a.end) j.shares = a.shares;
  if (j.wake) j.wake();
}

async function readThroughReader(m, id, file, plan, use) {
  const j = { pieces: [], shares: null, failed: null, wake: null };
  const next = () => new Promise((resolve) => { j.wake = resolve; }).then(() => { j.wake = null; });
  fromReader.set(id, j);
  readers.forEach((reader, lane) => reader.postMessage({ id, file, plan, lane, lanes: readers.length }));
  try {
    for (;;) {
      while (!j.pieces.length && !j.shares && j.failed === null) await next();
      if (j.failed !== null) throw new Error(j.failed);
      if (!j.pieces.length) break;
      const { piece, k } = j.pieces.shift();
      use(piece);
      readers[k % readers.length].postMessage({ id, took: true });
    }
    return j.shares;
  } catch (error) {
    for (const reader of readers) reader.postMessage({ id, stop: true });
    throw error;
  } finally {
    fromReader.delete(id);
  }
}

// The words of a pass (the sum, the SHA-1's five, the CRC-16, the CRC-32,
// the size's two halves, the CatBox bank's eight, the rotating bank's
// eight) from the workers' `shares`, each [words, the parts they fed].
function joinedWords(shares) {
  const words = new Array(passWords).fill(0);
  const from = (part, first, last) => {
    const share = shares.find(([, fed]) => fed & part);
    if (share) for (let k = first; k <= last; ++k) words[k] = share[0][k];
  };
  from(parts.sum, 0, 0);
  from(parts.digest, 1, 5);
  from(parts.crc16, 6, 6);
  from(parts.crc32, 7, 7);
  from(parts.banks, 8, 25);
  return words;
}

// The words of the pass the module `m` has been fed, copied out of it.
function partWords(m) {
  const at = m._romsig_part_result() >> 2;
  return Array.from(m.HEAPU32.subarray(at, at + passWords));
}

// The report and values of the joined `words`, under `name`.
function joinedReport(m, words, name) {
  const held = place(m, new Uint8Array(new Uint32Array(words).buffer), name);
  try {
    return withName(m, name, (n) => reported(m, m._romsig_finish_joined(n, held)));
  } finally {
    m._free(held);
  }
}

// 7z and RAR archives, which the tool reads through libarchive: no
// maintained package gives that to a page in one file, so they are named,
// not taken for images.
const otherArchives = [[0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, '7z'], [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 'RAR']];
function otherArchive(head) {
  const found = otherArchives.find((magic) => magic.slice(0, 6).every((b, k) => head[k] === b));
  return found ? found[6] : null;
}
function refuseOtherArchive(head, name) {
  const kind = otherArchive(head);
  if (kind) throw new Refusal(`${name}: a ${kind} archive, which the page does not read: unpack it, or give it to romsig-identify`);
}

async function sign({ id, file, name }) {
  const m = await core;
  if (/\.zip$/i.test(name)) return openArchive(id, file, name);
  const format = textFormats.find((f) => f.pattern.test(name));
  if (format) {
    // A file that cannot be read says so below, as any other does.
    const head = await headOf(file).catch(() => null);
    if (head) refuseOtherArchive(head, name);
    return convert(m, id, file, name, format);
  }
  // A file of some size shares its pass out among the workers the page
  // started, so that none takes much longer than the SHA-1 alone. With a
  // second worker: the sum and the SHA-1 there, the rest here, where the
  // file is read. With readers, which only read: the SHA-1 in the worker
  // between them and this one, the rest here; or, with two between, the
  // CRCs in the second.
  const split = file.size >= splitFrom;
  const viaReader = split && readers.length > 0;
  const crcs = parts.crc16 | parts.crc32;
  const { here, plan } = !split || (!helper && !viaReader) ? { here: parts.banks | parts.sum | parts.digest | crcs }
    : !viaReader ? { here: parts.banks | crcs, plan: [parts.sum | parts.digest] }
      : chained > 1 ? { here: parts.banks | parts.sum, plan: [parts.digest, crcs] }
        : { here: parts.banks | parts.sum | crcs, plan: [parts.digest] };
  const helped = plan && !viaReader ? helperPart(plan[0]) : null;
  let shares = null;
  const f = await feeder;
  f._romsig_part_begin(here);
  try {
    let done = 0, told = 0;
    const use = (buffer) => {
      if (cancelled.has(id)) throw new Refusal(`${name}: cancelled`);
      const bytes = buffer instanceof ArrayBuffer ? new Uint8Array(buffer) : buffer;
      if (done === 0) refuseOtherArchive(bytes.subarray(0, 256), name);
      intoCore(f, bytes, (n) => f._romsig_part_feed(n));
      done += bytes.length;
      if (helped) helped.send(buffer);
      // Progress at most every tenth of a second: each is drawn on the page.
      const now = performance.now();
      if (now - told >= 100) {
        told = now;
        self.postMessage({ id, done, size: file.size });
      }
    };
    if (viaReader) shares = await readThroughReader(m, id, file, plan, use);
    else for await (const buffer of helped ? piecesOf(file) : streamOf(file)) use(buffer);
  } catch (error) {
    if (helped) helped.finish().catch(() => {});
    cancelled.delete(id);
    if (error instanceof Refusal) throw error;
    readError(m, id);
    return;
  }
  if (helped) {
    try {
      shares = await helped.finish();
    } catch (error) {
      readError(m, id);
      return;
    }
  }
  const words = joinedWords([...(shares ?? []), [partWords(f), here]]);
  images.set(id, file);
  const { report, values } = joinedReport(m, words, name);
  self.postMessage({ id, report, values, size: file.size });
}

// The image a HEX or S-record text describes, with its first address and
// the card's name for it; a malformed text is refused with its line.
function parseText(m, text, name, format) {
  const at = place(m, text, name);
  const ok = m._romsig_parse_text(format.code, at, text.length);
  m._free(at);
  if (!ok) throw new Refusal(`${name} line ${m._romsig_parsed_error_line()}: ${m.UTF8ToString(m._romsig_parsed_error())}`);
  const first = m._romsig_parsed_first(), last = m._romsig_parsed_last();
  // As wide as the widest address, so that both ends read alike.
  const width = Math.max(4, last.toString(16).length);
  const shown = `${name} [from ${format.name}, ${hexAddress(first, width)}-${hexAddress(last, width)}]`;
  const size = m._romsig_parsed_size();
  const bytes = m.HEAPU8.slice(m._romsig_parsed_bytes(), m._romsig_parsed_bytes() + size);
  return { bytes, first, shown };
}

// A text file read as the image it describes, then reported like any other.
async function convert(m, id, file, name, format) {
  let text;
  try {
    text = await wholeFile(file);
  } catch (error) {
    if (error instanceof Refusal || error instanceof RangeError) throw error;
    readError(m, id);
    return;
  }
  return convertText(m, id, text, name, format);
}

function convertText(m, id, text, name, format) {
  const { bytes, first, shown } = parseText(m, text, name, format);
  images.set(id, bytes);
  const image = place(m, bytes, name);
  try {
    const { report, values } = withName(m, shown, (n) => reported(m, m._romsig_report_of(image, bytes.length, n)));
    self.postMessage({ id, report, values, name: shown, size: bytes.length, base: first, file: name });
  } finally {
    m._free(image);
  }
}

// A zip archive's bytes opened by JSZip, every member checked against its
// CRC-32. One holding two members of one name is refused, as the tool
// refuses it: JSZip would keep the last of them alone. It adds each member
// it reads through the archive's own file(), which is watched for that.
async function openZip(bytes, name) {
  const zip = new JSZip();
  const added = [];
  zip.file = function file(path, data, options) {
    if (arguments.length > 1 && !(options && options.dir)) added.push(path);
    return JSZip.prototype.file.apply(this, arguments);
  };
  try {
    await zip.loadAsync(bytes, { checkCRC32: true });
  } catch (error) {
    if (error instanceof RangeError) throw error;
    throw new Refusal(`${name}: ${error.message}`);
  } finally {
    delete zip.file;
  }
  const sorted = added.slice().sort();
  const twice = sorted.find((path, k) => k > 0 && path === sorted[k - 1]);
  if (twice !== undefined) throw new Refusal(`${name}: two members named ${twice}`);
  return zip;
}

// A zip archive opened: its files, each checked against its CRC-32, become
// cards of their own, named ARCHIVE:MEMBER, in the archive's order.
async function openArchive(id, file, name) {
  let bytes;
  try {
    bytes = await wholeFile(file);
  } catch (error) {
    if (error instanceof Refusal || error instanceof RangeError) throw error;
    self.postMessage({ id, error: `${name}: ${error.message}` });
    return;
  }
  const zip = await openZip(bytes, name);
  const members = [];
  zip.forEach((path, entry) => { if (!entry.dir) members.push(entry); });
  if (members.length === 0) throw new Refusal(`${name}: the archive holds no file`);
  archives.set(id, members);
  self.postMessage({ id, archive: members.map((entry) => `${name}:${entry.name}`) });
}

// One member of an opened zip, reported as a file of its own would be.
async function signMember({ id, source, member, name }) {
  const m = await core;
  const entry = archives.get(source)[member];
  let bytes;
  try {
    bytes = await entry.async('uint8array');
  } catch (error) {
    if (error instanceof RangeError) throw error;
    throw new Refusal(`${name}: ${error.message}`);
  }
  const format = textFormats.find((f) => f.pattern.test(entry.name));
  if (format) return convertText(m, id, bytes, name, format);
  // The member, not its bytes: inflated again when a view or a comparison
  // needs them, so that a card holds no image between jobs.
  images.set(id, entry);
  const image = place(m, bytes, name);
  try {
    const { report, values } = withName(m, name, (n) => reported(m, m._romsig_report_of(image, bytes.length, n)));
    self.postMessage({ id, report, values, size: bytes.length });
  } finally {
    m._free(image);
  }
}

// A card's image as bytes.
async function bytesOf(id) {
  const image = images.get(id);
  if (image instanceof Blob) return wholeFile(image);
  return image instanceof Uint8Array ? image : image.async('uint8array');
}

// Even bytes, odd bytes, a range or the padded image of a card's image, as a
// card of its own.
async function signView({ id, source, view, start, length, name }) {
  const m = await core;
  let bytes;
  try {
    bytes = await bytesOf(source);
  } catch (error) {
    if (error instanceof Refusal || error instanceof RangeError) throw error;
    readError(m, id);
    return;
  }
  const image = place(m, bytes, name);
  try {
    const kind = { even: 0, odd: 1, range: 2, pad: 3 }[view];
    const pointer = withName(m, name, (n) => m._romsig_view_report(image, bytes.length, kind, start ?? 0, length ?? 0, n));
    if (pointer === 0) throw new Refusal(`${name}: the range does not lie inside the image (${bytes.length} bytes)`);
    const { report, values } = reported(m, pointer);
    const size = m._romsig_view_size();
    images.set(id, m.HEAPU8.slice(m._romsig_view_bytes(), m._romsig_view_bytes() + size));
    self.postMessage({ id, report, values, size });
  } finally {
    m._free(image);
  }
}

// One side of a comparison: a card's image under the card's name, or a file,
// converted where it is HEX or S-record text as a card's would be.
async function sideOf(m, side) {
  if (side.card !== undefined) return { bytes: await bytesOf(side.card), name: side.name };
  const file = side.file;
  let bytes;
  try {
    bytes = await wholeFile(file);
  } catch (error) {
    if (error instanceof Refusal || error instanceof RangeError) throw error;
    throw new Refusal(`${file.name}: ${error.message}`);
  }
  const format = textFormats.find((f) => f.pattern.test(file.name));
  if (!format) return { bytes, name: file.name };
  const parsed = parseText(m, bytes, file.name, format);
  return { bytes: parsed.bytes, name: parsed.shown };
}

// romsig-compare on two images: both are held, as the comparison needs them.
async function compare({ id, good, dump }) {
  const m = await core;
  // The comparison's lines as the tool prints them, each with what it is.
  const say = (lines) => self.postMessage({ id, comparison: lines });
  const held = [];
  try {
    const sides = [];
    for (const side of [good, dump]) {
      try {
        sides.push(await sideOf(m, side));
      } catch (error) {
        if (!(error instanceof Refusal)) throw error;
        say([{ role: 'plain', text: `romsig-compare: ${error.message}` }]);
        return;
      }
    }
    for (const side of sides) held.push(place(m, side.bytes, side.name));
    const text = withName(m, sides[0].name, (goodName) => withName(m, sides[1].name, (dumpName) =>
      m._romsig_compare(held[0], sides[0].bytes.length, held[1], sides[1].bytes.length, goodName, dumpName)));
    const doc = JSON.parse(new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_comparison_length())));
    self.postMessage({ id, comparison: doc.lines, sides: [doc.good, doc.dump] });
  } finally {
    for (const at of held) m._free(at);
  }
}

// romsig-reads on several reads of one chip, each held whole; with three or
// more, the image most of them agree on becomes the card `vote`, reported
// under `voteName`, where it may be kept.
async function reads({ id, sides, vote, voteName }) {
  const m = await core;
  const say = (text, voted) => self.postMessage({ id, reads: text, voted });
  const held = [];
  let table = 0;
  try {
    const sizes = [];
    for (const side of sides) {
      let image;
      try {
        image = await sideOf(m, side);
      } catch (error) {
        if (!(error instanceof Refusal)) throw error;
        say([{ role: 'plain', text: `romsig-reads: ${error.message}` }], false);
        return;
      }
      held.push(place(m, image.bytes, image.name));
      sizes.push(image.bytes.length);
    }
    // The reads' addresses and sizes, as 32-bit words, for the core.
    table = m._malloc(8 * held.length);
    held.forEach((at, k) => {
      m.HEAPU32[(table >> 2) + k] = at;
      m.HEAPU32[(table >> 2) + held.length + k] = sizes[k];
    });
    const text = withName(m, voteName, (n) => m._romsig_reads(table, table + 4 * held.length, held.length, n));
    const said = JSON.parse(new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_reads_length())));
    const kept = m._romsig_reads_vote();
    const size = m._romsig_reads_vote_size();
    // An empty vote has no card: there is nothing to read off one.
    const voted = kept !== 0 && size > 0;
    say(said, voted);
    if (!voted) return;
    const bytes = m.HEAPU8.slice(kept, kept + size);
    for (const at of held.splice(0)) m._free(at);
    // The vote's report, as any card's: its whole image as a range of itself.
    const image = place(m, bytes, voteName);
    try {
      const pointer = withName(m, voteName, (n) => m._romsig_view_report(image, bytes.length, 2, 0, bytes.length, n));
      images.set(vote, bytes);
      self.postMessage({ id: vote, ...reported(m, pointer), size: bytes.length });
    } finally {
      m._free(image);
    }
  } finally {
    for (const at of held) m._free(at);
    if (table !== 0) m._free(table);
  }
}

// What romsig-sum says of a card's image: its table, or what a number is.
async function sums({ id, card, name, value }) {
  const m = await core;
  const bytes = await bytesOf(card);
  const image = place(m, bytes, name);
  try {
    const text = withName(m, name, (n) => withName(m, value, (v) => m._romsig_sums(image, bytes.length, n, v)));
    self.postMessage({ id, sums: new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_sums_length())) });
  } finally {
    m._free(image);
  }
}

// What romsig-fault says of the values a tester read, against a card's image
// as the known-good one.
async function fault({ id, card, name, values }) {
  const m = await core;
  const bytes = await bytesOf(card);
  const image = place(m, bytes, name);
  try {
    const text = withName(m, name, (n) => withName(m, values, (v) => m._romsig_fault(image, bytes.length, n, v)));
    self.postMessage({ id, fault: new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_sums_length())) });
  } finally {
    m._free(image);
  }
}

// What romsig-sum VALUE FILE... says of a number over the cards given, in their order.
async function sumsAll({ id, cards: list, value }) {
  const m = await core;
  withName(m, value, (v) => m._romsig_sums_all_begin(v));
  for (const { card, name } of list) {
    const bytes = await bytesOf(card);
    const image = place(m, bytes, name);
    try {
      withName(m, name, (n) => m._romsig_sums_all_add(image, bytes.length, n));
    } finally {
      m._free(image);
    }
  }
  const text = m._romsig_sums_all_finish();
  self.postMessage({ id, sumsAll: new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_sums_length())) });
}

// The signature sheet of the cards given, in their order, as romsig-sheet prints it.
async function sheet({ id, cards: list, perBit }) {
  const m = await core;
  m._romsig_sheet(0);  // what a sheet cut short by a refusal left
  for (const { card, name } of list) {
    const bytes = await bytesOf(card);
    const image = place(m, bytes, name);
    try {
      withName(m, name, (n) => m._romsig_sheet_add(image, bytes.length, n));
    } finally {
      m._free(image);
    }
  }
  const text = m._romsig_sheet(perBit ? 1 : 0);
  self.postMessage({ id, sheet: new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_sums_length())) });
}

// The catalogues and ROM sets last given, read into the core's index again
// whenever the core is started afresh.
let catalogueFiles = null;

// What a catalogue file's first bytes say it is, as the core tells it
// for the tool too.
const catalogueKinds = ['xml', 'clrmamepro', 'gzip', 'zip', 'empty'];
function catalogueKind(m, bytes) {
  const head = bytes.subarray(0, 256);
  const at = place(m, head, 'a catalogue');
  try {
    return catalogueKinds[m._romsig_catalogue_kind(at, head.length)];
  } finally {
    m._free(at);
  }
}

const catalogueNamed = (m, name) => withName(m, name, (n) => m._romsig_catalogue_member_named(n));

async function headOf(file) {
  return new Uint8Array(await file.slice(0, 256).arrayBuffer());
}

// The bytes of a catalogue as a stream of chunks, inflated where gzip'ed.
function chunksOf(blob, gzipped) {
  const stream = gzipped ? blob.stream().pipeThrough(new DecompressionStream('gzip')) : blob.stream();
  return stream.getReader();
}

// The encoding an XML declaration at the start of `head` names, in lower case.
function declaredEncoding(head) {
  const declaration = /^(?:\xEF\xBB\xBF)?\s*<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._-]+)["']/.exec(head);
  return declaration ? declaration[1].toLowerCase() : 'utf-8';
}

// Bytes as Latin-1, each its own character, as libexpat reads ISO-8859-1 (a
// TextDecoder given that label reads windows-1252 instead).
const latin1 = {
  decode: (bytes) => {
    let text = '';
    for (let at = 0; at < (bytes ? bytes.length : 0); at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  },
};

// One catalogue, XML or ClrMamePro text by its first character, into the
// index under `label` where it names itself nowhere; `where` names it in a
// refusal.
async function addCatalogue(m, reader, label, where) {
  let first = await reader.read();
  if (first.done || first.value.length === 0) throw new Refusal(`${where}: empty, no catalogue`);
  const head = latin1.decode(first.value.subarray(0, 256));
  const encoding = declaredEncoding(head);
  const decoder = /^(iso-8859-1|latin1|iso_8859-1|us-ascii)$/.test(encoding) ? latin1 : new TextDecoder();
  const lead = decoder.decode(first.value, { stream: true });
  if (catalogueKind(m, first.value) === 'xml') return addXml(m, reader, decoder, first.value, lead, label, where);
  // ClrMamePro text: its bytes as they are, as the tool reads them.
  const parts = [first.value];
  let size = first.value.length;
  for (;;) {
    const next = await reader.read();
    if (next.done) break;
    size += next.value.length;
    if (size > 256 * 1024 * 1024) throw new Refusal(`${where}: a text catalogue larger than 256 MiB`);
    parts.push(next.value);
  }
  const bytes = new Uint8Array(size);
  parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
  const at = place(m, bytes, where);
  try {
    const ok = withName(m, label, (n) => m._romsig_index_clrmamepro(at, bytes.length, n));
    if (!ok) throw new Refusal(`${where}: line ${m._romsig_index_error_line()}: ${m.UTF8ToString(m._romsig_index_error())}`);
  } finally {
    m._free(at);
  }
}

// Strings for the core, freed together.
function strings(m, values, use) {
  const held = values.map((v) => (v === undefined ? 0 : place(m, new TextEncoder().encode(v + '\0'), 'a name')));
  try {
    return use(held);
  } finally {
    for (const at of held) if (at) m._free(at);
  }
}

// saxes's words for a fault, in the words libexpat gives romsig-identify
// for it; a message not listed is passed on as it is.
const expatWords = [
  [/^unclosed tag: |^unexpected end\.$|^document must contain a root element\.$/, 'no element found'],
  [/^unexpected close tag\.$|^unmatched closing tag: /, 'mismatched tag'],
  [/^duplicate attribute: /, 'duplicate attribute'],
  [/^undefined entity/, 'undefined entity'],
  [/^malformed character entity\.$/, 'reference to invalid character number'],
  [/^documents may contain only one root\.$|^text data outside of root node\.$/, 'junk after document element'],
  [/XML declaration must (be|appear) at the start of the document\.$/, 'XML or text declaration not at start of entity'],
  [/^(disallowed character|unquoted attribute value|attribute without value|value must be quoted|no whitespace between attributes|forward-slash in opening tag|malformed comment|malformed name|weird empty close tag|whitespace required)/,
    'not well-formed (invalid token)'],
];
const inExpatWords = (message) => (expatWords.find(([pattern]) => pattern.test(message)) ?? [null, message])[1];

// An XML catalogue streamed through saxes, each of its events handed to the
// core's walk of it, which knows every kind of catalogue and takes each rom
// element as romsig-identify takes it.
async function addXml(m, reader, decoder, firstBytes, lead, label, where) {
  const parser = new saxes.SaxesParser();
  // The words alone, as the tool says them: the line is said once, before them.
  parser.makeError = (message) => new Error(inExpatWords(message));
  let refusal = null;
  withName(m, label, (n) => m._romsig_walk_begin(n));
  const encoder = new TextEncoder();
  // One event's text for the core, NUL-terminated, in memory it keeps.
  let held = 0, heldSize = 0;
  const hand = (bytes, use) => {
    if (bytes.length + 1 > heldSize) {
      if (held) m._free(held);
      heldSize = Math.max(bytes.length + 1, 2 * heldSize, 4096);
      held = m._malloc(heldSize);
      if (!held) throw new Refusal(`${where}: too large for this browser`);
    }
    m.HEAPU8.set(bytes, held);
    m.HEAPU8[held + bytes.length] = 0;
    return use(held, bytes.length);
  };
  parser.on('opentag', (tag) => {
    // The name, then each attribute's name and value, NUL after each, and an empty name to end.
    let packed = tag.name + '\0';
    for (const [key, value] of Object.entries(tag.attributes)) packed += key + '\0' + value + '\0';
    const why = hand(encoder.encode(packed + '\0'), (at) => m._romsig_walk_open(at));
    if (why && !refusal) refusal = `line ${parser.line}: ${m.UTF8ToString(why)}`;
  });
  parser.on('closetag', () => m._romsig_walk_close());
  const text = (t) => { if (!refusal) hand(encoder.encode(t), (at, size) => m._romsig_walk_text(at, size)); };
  parser.on('text', text);
  parser.on('cdata', text);
  const feed = (text) => {
    try {
      parser.write(text);
    } catch (error) {
      refusal = refusal ?? `line ${parser.line}: ${error.message}`;
    }
  };
  try {
    // Each chunk's bytes are scanned first, as the tool scans them, so that
    // no token grows past its bound in the parser.
    m._romsig_xml_scan_begin();
    const scanned = (bytes) => {
      const at = place(m, bytes, where);
      try {
        const line = m._romsig_xml_scan(at, bytes.length);
        if (line !== 0) refusal = `line ${line}: ${m.UTF8ToString(m._romsig_xml_refusal())}`;
      } finally {
        m._free(at);
      }
      return !refusal;
    };
    if (scanned(firstBytes)) feed(lead);
    while (!refusal) {
      const next = await reader.read();
      if (next.done) break;
      if (scanned(next.value)) feed(decoder.decode(next.value, { stream: true }));
    }
    if (!refusal) {
      feed(decoder.decode());
      try {
        parser.close();
      } catch (error) {
        refusal = refusal ?? `line ${parser.line}: ${error.message}`;
      }
    }
  } finally {
    if (held) m._free(held);
  }
  if (refusal) {
    m._romsig_walk_drop();
    throw new Refusal(`${where}: ${refusal}`);
  }
  // The header names the catalogue, and it is known for certain only now.
  const tooMany = m._romsig_walk_finish();
  if (tooMany) throw new Refusal(`${where}: line ${parser.line}: ${m.UTF8ToString(tooMany)}`);
}

// A file given as catalogues: a catalogue (plain or gzip'ed), a zip of
// catalogues (every file in it named NAME.dat or NAME.xml), or a zip that is
// a ROM set, SET.zip, each file in it a known-good image of the set SET.
async function addCatalogueFile(m, file) {
  const head = await headOf(file);
  refuseOtherArchive(head, file.name);
  const kind = catalogueKind(m, head);
  if (kind !== 'zip') return addCatalogue(m, chunksOf(file, kind === 'gzip'), file.name, file.name);
  const zip = await openZip(await wholeFile(file), file.name);
  const members = [];
  zip.forEach((path, entry) => { if (!entry.dir) members.push(entry); });
  const catalogues = members.length > 0 && members.every((entry) => catalogueNamed(m, entry.name));
  const set = file.name.replace(/\.zip$/i, '');
  for (const entry of members) {
    const bytes = await entry.async('uint8array');
    const where = `${file.name}:${entry.name}`;
    if (catalogues) {
      const blob = new Blob([bytes]);
      await addCatalogue(m, chunksOf(blob, catalogueKind(m, bytes) === 'gzip'), entry.name, where);
      continue;
    }
    const at = place(m, bytes, where);
    try {
      const ok = strings(m, [file.name, set, entry.name], (p) => m._romsig_index_image(p[0], p[1], p[2], at, bytes.length));
      if (!ok) throw new Refusal(`${where}: more than 2097152 ROMs in the catalogues`);
    } finally {
      m._free(at);
    }
  }
}

// `job`, where given, is named after the file being read, so that a failure
// of the core's own (out of memory) names the catalogue too large for it.
async function indexCatalogues(m, job) {
  m._romsig_index_clear();
  try {
    for (const file of catalogueFiles) {
      if (job) job.name = file.name;
      await addCatalogueFile(m, file);
    }
  } catch (error) {
    m._romsig_index_clear();
    m._romsig_index_finish();
    catalogueFiles = null;
    throw error;
  }
  m.romsigIndexed = true;
  return m._romsig_index_finish();
}

async function loadCatalogues(job) {
  const { id, files } = job;
  const m = await core;
  if (files.length === 0) {
    // Cleared: no card is held against any catalogue.
    catalogueFiles = null;
    m._romsig_index_clear();
    m._romsig_index_finish();
    self.postMessage({ id, catalogues: 0 });
    return;
  }
  catalogueFiles = files;
  const searched = await indexCatalogues(m, job);
  self.postMessage({ id, catalogues: searched });
}

// What romsig-identify says of a card's image: its lines for people, and its findings as values.
async function identify(job) {
  const { id, card, name } = job;
  const m = await core;
  if (catalogueFiles && !m.romsigIndexed) {
    // Read again on a core started afresh: a failure there is the catalogue's.
    await indexCatalogues(m, job);
    job.name = name;
  }
  const bytes = await bytesOf(card);
  const image = place(m, bytes, name);
  try {
    // The name a ROM is held to: the file's or the archive member's own.
    const held = images.get(card);
    const own = held && typeof held.name === 'string' ? held.name : name;
    const text = withName(m, name, (n) => withName(m, own, (o) => m._romsig_identify(image, bytes.length, n, o, card)));
    if (text === 0) throw new Refusal(`${name}: too large for this browser`);
    const decoded = (at) => new TextDecoder().decode(m.HEAPU8.slice(at, at + m._romsig_identification_length()));
    const matches = JSON.parse(decoded(text));
    const words = m._romsig_identify_words();
    if (words === 0) throw new Refusal(`${name}: too large for this browser`);
    const said = decoded(words);
    const board = decoded(m._romsig_board());
    self.postMessage({ id, card, matches, words: said, board, missing: m._romsig_board_missing() });
  } finally {
    m._free(image);
  }
}
