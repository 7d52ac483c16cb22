'use strict';
// The page: files in, one report card per file, in the order given, each
// with its views (even bytes, odd bytes, a range) as cards of their own,
// and the comparison of a dump with its good image. The work happens in a
// Web Worker that runs romsig's core, one job at a time.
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
  const cards = new Map();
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

  // "0x8000" or "32768"; NaN for anything else.
  function number(text) {
    const t = text.trim();
    if (/^0x[0-9a-f]+$/i.test(t)) return parseInt(t.slice(2), 16);
    if (/^[0-9]+$/.test(t)) return parseInt(t, 10);
    return NaN;
  }

  const hex = (value) => '0x' + value.toString(16).toUpperCase();

  // A card for `name`, after `after` (the card a view comes from, below the
  // views of it made before) or at the end.
  function addCard(id, name, after) {
    const card = element('section', { class: 'card' });
    const head = element('div', { class: 'card-head' });
    const title = element('h2', {}, name);
    const copy = element('button', { type: 'button', class: 'copy', disabled: '' }, 'Copy');
    const progress = element('progress', { max: '1', value: '0', hidden: '' });
    const pre = element('pre', { class: 'report', 'data-name': name });
    const views = element('div', { class: 'views', hidden: '' });
    const even = element('button', { type: 'button', class: 'even' }, 'Even bytes');
    const odd = element('button', { type: 'button', class: 'odd' }, 'Odd bytes');
    const range = element('form', { class: 'range' });
    const start = element('input', { name: 'start', placeholder: 'start', 'aria-label': 'start', size: '10' });
    const length = element('input', { name: 'length', placeholder: 'length', 'aria-label': 'length', size: '10' });
    const problem = element('span', { class: 'problem' });
    range.append(start, length, element('button', { type: 'submit' }, 'Range'), problem);
    views.append(even, odd, range);
    head.append(title, copy);
    card.append(head, progress, pre, views);
    if (after) {
      const parent = cards.get(after);
      (parent.lastView || parent.card).after(card);
      parent.lastView = card;
    } else {
      reports.append(card);
    }
    const entry = { id, name, card, title, copy, progress, pre, views, size: 0, lastView: null };
    cards.set(id, entry);
    copy.addEventListener('click', () => copyText(pre.textContent, copy));
    even.addEventListener('click', () => addView(entry, 'even', `${entry.name} [even]`));
    odd.addEventListener('click', () => addView(entry, 'odd', `${entry.name} [odd]`));
    range.addEventListener('submit', (event) => {
      event.preventDefault();
      const from = number(start.value), count = number(length.value);
      if (Number.isNaN(from) || Number.isNaN(count)) {
        problem.textContent = 'start and length: hex with 0x, or decimal';
      } else if (count === 0 || from >= entry.size || count > entry.size - from) {
        problem.textContent = `not inside the image (${entry.size} bytes)`;
      } else {
        problem.textContent = '';
        addView(entry, 'range', `${entry.name} [${hex(from)}+${hex(count)}]`, from, count);
      }
    });
    return entry;
  }

  function submit(job, entry) {
    pending.set(job.id, entry);
    setState('busy');
    worker.postMessage(job);
  }

  function addView(entry, view, name, start, length) {
    const id = nextId++;
    submit({ kind: 'view', id, source: entry.id, view, start, length, name }, addCard(id, name, entry.id));
  }

  function addFiles(files) {
    for (const file of files) {
      const id = nextId++;
      submit({ kind: 'file', id, file, name: file.name }, addCard(id, file.name));
    }
  }

  function finish(id) {
    pending.delete(id);
    if (pending.size === 0) setState('done');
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
    const entry = cards.get(message.id);
    if (message.error !== undefined) {
      // No report: the reason in its place.
      entry.pre.replaceWith(element('p', { class: 'error' }, message.error));
      entry.progress.hidden = true;
      finish(message.id);
      return;
    }
    if (message.report === undefined) {
      if (message.size >= showProgressFrom) {
        entry.progress.hidden = false;
        entry.progress.value = message.done / message.size;
      }
      return;
    }
    if (message.name !== undefined) {
      entry.name = message.name;
      entry.title.textContent = message.name;
      entry.pre.dataset.name = message.name;
    }
    entry.pre.textContent = message.report;
    entry.size = message.size ?? 0;
    entry.progress.hidden = true;
    entry.copy.disabled = false;
    if (message.size !== undefined) entry.views.hidden = false;
    download.disabled = false;
    finish(message.id);
  });

  worker.addEventListener('error', (event) => {
    event.preventDefault();
    reports.before(element('p', { class: 'error' }, 'romsig could not start in this browser: ' + event.message));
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

  // The comparison's text as it stands, with its verdict (the line after
  // the two that name the images) and the lines of the signatures that
  // differ marked.
  function showComparison(text) {
    comparison.replaceChildren();
    const lines = text.split(/(?<=\n)/);
    const named = lines.length > 2 && lines[0].startsWith('good: ') && lines[1].startsWith('dump: ');
    lines.forEach((line, index) => {
      if (named && index === 2) {
        comparison.append(element('strong', { class: 'verdict' }, line));
      } else {
        comparison.append(line.includes('<- differs') ? element('mark', {}, line) : document.createTextNode(line));
      }
    });
    comparison.hidden = false;
  }

  function choose(which, file) {
    chosen[which] = file;
    const label = document.querySelector(`.slot[data-for="${which}"] .chosen`);
    label.textContent = file.name;
    label.classList.add('named');
    if (chosen.good && chosen.dump) {
      const id = nextId++;
      submit({ kind: 'compare', id, good: chosen.good, dump: chosen.dump }, {});
    }
  }

  // Files dropped anywhere on the page get reports; a file dropped on one
  // of the comparison's two boxes is the good image or the dump.
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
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
      event.preventDefault();
      event.stopPropagation();
      cover.hidden = true;
      if (event.dataTransfer.files.length > 0) choose(which, event.dataTransfer.files[0]);
    });
  }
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
