// The worker: romsig's core (loaded above as createRomsigCore) over one file
// at a time, read in chunks so that no image is ever held whole.
const core = createRomsigCore();
core.then(() => self.postMessage({ ready: true }));

let queue = Promise.resolve();
self.addEventListener('message', (event) => {
  const job = event.data;
  queue = queue.then(() => (job.good ? compare(job) : sign(job)));
});

async function sign({ id, file, name }) {
  const m = await core;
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
    self.postMessage({ id, report: m.UTF8ToString(m._romsig_read_error()) });
    return;
  }
  const nameBytes = new TextEncoder().encode(name);
  const namePointer = m._malloc(nameBytes.length + 1);
  // The heap may have grown: take HEAPU8 afresh after every allocation.
  m.HEAPU8.set(nameBytes, namePointer);
  m.HEAPU8[namePointer + nameBytes.length] = 0;
  const report = m._romsig_finish(namePointer);
  m._free(namePointer);
  if (report === 0) {
    self.postMessage({ id, report: 'romsig: the name is too long for a report\n' });
    return;
  }
  const text = new TextDecoder().decode(m.HEAPU8.slice(report, report + m._romsig_report_length()));
  self.postMessage({ id, report: text });
}

// A whole file into the module's heap, in slices; its address, or 0 where
// the heap cannot hold it. The caller frees it.
async function load(m, file) {
  const at = m._malloc(Math.max(1, file.size));
  if (at === 0) return 0;
  try {
    for (let done = 0; done < file.size; done += 1 << 20) {
      const bytes = new Uint8Array(await file.slice(done, Math.min(file.size, done + (1 << 20))).arrayBuffer());
      m.HEAPU8.set(bytes, at + done);
    }
  } catch (error) {
    m._free(at);
    throw error;
  }
  return at;
}

// romsig-compare on two files: both are held, as the comparison needs them.
async function compare({ id, good, dump }) {
  const m = await core;
  const say = (text) => self.postMessage({ id, comparison: text });
  let goodAt = 0, dumpAt = 0;
  try {
    for (const [file, set] of [[good, (a) => { goodAt = a; }], [dump, (a) => { dumpAt = a; }]]) {
      let at;
      try {
        at = await load(m, file);
      } catch (error) {
        say(`romsig-compare: ${file.name}: ${error.message}\n`);
        return;
      }
      if (at === 0) {
        say(`romsig-compare: ${file.name}: too large for this browser\n`);
        return;
      }
      set(at);
    }
    const text = m._romsig_compare(goodAt, good.size, dumpAt, dump.size);
    say(new TextDecoder().decode(m.HEAPU8.slice(text, text + m._romsig_comparison_length())));
  } finally {
    if (goodAt !== 0) m._free(goodAt);
    if (dumpAt !== 0) m._free(dumpAt);
  }
}
