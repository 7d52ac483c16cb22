'use strict';
// The page: files in, one report card per file, in the order given. The
// work happens in a Web Worker that runs romsig's core, one file at a time.
(() => {
  const input = document.getElementById('files');
  const reports = document.getElementById('reports');
  const download = document.getElementById('download');
  const cover = document.getElementById('drop-cover');
  const comparison = document.querySelector('pre.comparison');
  const chosen = { good: null, dump: null };

  // Files this large show their progress; smaller ones are done at once.
  const showProgressFrom = 4 << 20;

  const source = document.getElementById('worker-source').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  const pending = new Map();
  let nextId = 0;

  const setState = (state) => { document.body.dataset.state = state; };

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function copyText(text, button) {
    const said = (word) => {
      button.textContent = word;
      setTimeout(() => { button.textContent = 'Copy'; }, 1500);
    };
    const byHand = () => {
      // Where the clipboard API is refused: select the text and copy it.
      const area = element('textarea', { readonly: '' });
      area.value = text;
      document.body.append(area);
      area.select();
      const copied = document.execCommand('copy');
      area.remove();
      said(copied ? 'Copied' : 'Copy failed');
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(() => said('Copied'), byHand);
    } else {
      byHand();
    }
  }

  function addCard(name) {
    const card = element('section', { class: 'card' });
    const head = element('div', { class: 'card-head' });
    const title = element('h2', {}, name);
    const copy = element('button', { type: 'button', class: 'copy', disabled: '' }, 'Copy');
    const progress = element('progress', { max: '1', value: '0', hidden: '' });
    const pre = element('pre', { class: 'report', 'data-name': name });
    copy.addEventListener('click', () => copyText(pre.textContent, copy));
    head.append(title, copy);
    card.append(head, progress, pre);
    reports.append(card);
    return { pre, copy, progress };
  }

  function addFiles(files) {
    for (const file of files) {
      const id = nextId++;
      pending.set(id, addCard(file.name));
      worker.postMessage({ id, file, name: file.name });
    }
    if (pending.size > 0) setState('busy');
  }

  worker.addEventListener('message', (event) => {
    const message = event.data;
    if (message.ready) {
      if (!document.body.dataset.state) setState('ready');
      return;
    }
    if (message.comparison !== undefined) {
      showComparison(message.comparison);
      finish(message.id);
      return;
    }
    const job = pending.get(message.id);
    if (message.report === undefined) {
      if (message.size >= showProgressFrom) {
        job.progress.hidden = false;
        job.progress.value = message.done / message.size;
      }
      return;
    }
    job.pre.textContent = message.report;
    job.progress.hidden = true;
    job.copy.disabled = false;
    download.disabled = false;
    finish(message.id);
  });

  function finish(id) {
    pending.delete(id);
    if (pending.size === 0) setState('done');
  }

  // The comparison's text as it stands, with the lines of the signatures
  // that differ marked.
  function showComparison(text) {
    comparison.replaceChildren();
    for (const line of text.split(/(?<=\n)/)) {
      comparison.append(line.includes('<- differs') ? element('mark', {}, line) : document.createTextNode(line));
    }
    comparison.hidden = false;
  }

  function choose(which, file) {
    chosen[which] = file;
    const label = document.querySelector(`.slot[data-for="${which}"] .chosen`);
    label.textContent = file.name;
    label.classList.add('named');
    if (chosen.good && chosen.dump) {
      const id = nextId++;
      pending.set(id, {});
      setState('busy');
      worker.postMessage({ id, good: chosen.good, dump: chosen.dump });
    }
  }

  for (const which of ['good', 'dump']) {
    const slotInput = document.getElementById(which);
    slotInput.addEventListener('change', () => {
      const file = slotInput.files[0];
      slotInput.value = '';
      if (file) choose(which, file);
    });
    const slot = document.querySelector(`.slot[data-for="${which}"]`);
    slot.addEventListener('dragover', () => slot.classList.add('over'));
    slot.addEventListener('dragleave', () => slot.classList.remove('over'));
    slot.addEventListener('drop', (event) => {
      slot.classList.remove('over');
      if (!carriesFiles(event)) return;
      // This file is for the comparison, not for a report of its own.
      event.preventDefault();
      event.stopPropagation();
      cover.hidden = true;
      if (event.dataTransfer.files.length > 0) choose(which, event.dataTransfer.files[0]);
    });
  }

  worker.addEventListener('error', (event) => {
    event.preventDefault();
    const note = element('p', { class: 'error' }, 'romsig could not start in this browser: ' + event.message);
    reports.before(note);
  });

  input.addEventListener('change', () => {
    const files = Array.from(input.files);
    input.value = '';  // so that the same file can be chosen again
    addFiles(files);
  });

  download.addEventListener('click', () => {
    const all = Array.from(reports.querySelectorAll('pre.report'), (pre) => pre.textContent).join('');
    const link = element('a', { download: 'romsig-reports.txt' });
    link.href = URL.createObjectURL(new Blob([all], { type: 'text/plain' }));
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // Files dropped anywhere on the page.
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    cover.hidden = false;
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) cover.hidden = true;
  });
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    cover.hidden = true;
    addFiles(Array.from(event.dataTransfer.files));
  });
})();
