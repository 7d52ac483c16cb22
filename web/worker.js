// The worker: romsig's core (loaded above as createRomsigCore) over one job
// at a time. A plain file is read in chunks, so that no image is ever held
// whole; an Intel HEX or S-record file, a view and a comparison need the
// whole image, and hold it.
const core = createRomsigCore();
core.then(() => self.postMessage({ ready: true }));

// What each card's image is, for the views of it: the File itself, or the
// bytes a conversion or a view made.
const images = new Map();

const textFormats = [
  { name: 'Intel HEX', code: 0, pattern: /\.(hex|ihx|mcs)$/i },
  { name: 'S-record', code: 1, pattern: /\.(s19|s28|s37|srec|mot)$/i },
];

let queue = Promise.resolve();
self.addEventListener('message', (event) => {
  const job = event.data;
  const run = { file: sign, view: signView, compare }[job.kind];
  queue = queue.then(() => run(job));
});

// `bytes` into the module's heap; its address, which the caller frees, or 0.
function place(m, bytes) {
  const at = m._malloc(Math.max(1, bytes.length));
  if (at !== 0) m.HEAPU8.set(bytes, at);
  return at;
}

function withName(m, name, use) {
  const bytes = new TextEncoder().encode(name + '\0');
  const at = place(m, bytes);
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

async function wholeFile(file) {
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

async function sign({ id, file, name }) {
  const m = await core;
  const format = textFormats.find((f) => f.pattern.test(name));
  if (format) return convert(m, id, file, name, format);
  const chunk = m._romsig_chunk();
  const chunkSize = m._romsig_chunk_size();
  m._romsig_begin();
  try {
    for (let at = 0; at < file.size; at += chunkSize) {
      const bytes = new Uint8Array(await file.slice(at, Math.min(file.size, at + chunkSize)).arrayBuffer());
      m.HEAPU8.set(bytes, chunk);
      m._romsig_feed(bytes.length);
      self.postMessage({ id, done: at + bytes.length, size: file.size });
    }
  } catch (error) {
    readError(m, id);
    return;
  }
  images.set(id, file);
  const report = withName(m, name, (at) => reportText(m, m._romsig_finish(at)));
  self.postMessage({ id, report, size: file.size });
}

// A text file read as the image it describes, then reported like any other.
async function convert(m, id, file, name, format) {
  let text;
  try {
    text = await wholeFile(file);
  } catch (error) {
    readError(m, id);
    return;
  }
  const at = place(m, text);
  const ok = m._romsig_parse_text(format.code, at, text.length);
  m._free(at);
  if (!ok) {
    self.postMessage({ id, error: `${name} line ${m._romsig_parsed_error_line()}: ${m.UTF8ToString(m._romsig_parsed_error())}` });
    return;
  }
  const first = m._romsig_parsed_first(), last = m._romsig_parsed_last();
  const width = Math.max(4, last.toString(16).length);
  const shown = `${name} [from ${format.name}, ${hexAddress(first, width)}-${hexAddress(last, width)}]`;
  const size = m._romsig_parsed_size();
  const bytes = m.HEAPU8.slice(m._romsig_parsed_bytes(), m._romsig_parsed_bytes() + size);
  images.set(id, bytes);
  const image = place(m, bytes);
  const report = withName(m, shown, (n) => reportText(m, m._romsig_report_of(image, size, n)));
  m._free(image);
  self.postMessage({ id, report, name: shown, size });
}

// Even bytes, odd bytes or a range of a card's image, as a card of its own.
async function signView({ id, source, view, start, length, name }) {
  const m = await core;
  let bytes = images.get(source);
  try {
    if (bytes instanceof Blob) bytes = await wholeFile(bytes);
  } catch (error) {
    readError(m, id);
    return;
  }
  const image = place(m, bytes);
  if (image === 0) {
    self.postMessage({ id, error: `${name}: too large for this browser` });
    return;
  }
  const kind = { even: 0, odd: 1, range: 2 }[view];
  const pointer = withName(m, name, (n) => m._romsig_view_report(image, bytes.length, kind, start ?? 0, length ?? 0, n));
  m._free(image);
  if (pointer === 0) {
    self.postMessage({ id, error: `${name}: the range does not lie inside the image (${bytes.length} bytes)` });
    return;
  }
  const report = reportText(m, pointer);
  const size = m._romsig_view_size();
  images.set(id, m.HEAPU8.slice(m._romsig_view_bytes(), m._romsig_view_bytes() + size));
  self.postMessage({ id, report, size });
}

// romsig-compare on two files: both are held, as the comparison needs them.
async function compare({ id, good, dump }) {
  const m = await core;
  const say = (text) => self.postMessage({ id, comparison: text });
  const held = [];
  try {
    for (const file of [good, dump]) {
      let bytes;
      try {
        bytes = await wholeFile(file);
      } catch (error) {
        say(`romsig-compare: ${file.name}: ${error.message}\n`);
        return;
      }
      const at = place(m, bytes);
      if (at === 0) {
        say(`romsig-compare: ${file.name}: too large for this browser\n`);
        return;
      }
      held.push(at);
    }
    const text = withName(m, good.name, (goodName) =>
      withName(m, dump.name, (dumpName) => m._romsig_compare(held[0], good.size, held[1], dump.size, goodName, dumpName)));
    say(new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_comparison_length())));
  } finally {
    for (const at of held) m._free(at);
  }
}
