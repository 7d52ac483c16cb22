// The worker: romsig's core (loaded above as createRomsigCore) over one file
// at a time, read in chunks so that no image is ever held whole.
const core = createRomsigCore();
core.then(() => self.postMessage({ ready: true }));

let queue = Promise.resolve();
self.addEventListener('message', (event) => {
  queue = queue.then(() => sign(event.data));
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
