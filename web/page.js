'use strict';
// The page: files in, one report card per file, in the order given, each
// with its views (even bytes, odd bytes, a range, the image padded to a
// chip) as cards of their own; a summary of every card; and the comparison
// of a dump with its good image. The work happens in a Web Worker that runs
// romsig's core, one job at a time.
(() => {
  const input = document.getElementById('files');
  const reports = document.getElementById('reports');
  const download = document.getElementById('download');
  const clear = document.getElementById('clear');
  const status = document.getElementById('status');
  const cover = document.getElementById('drop-cover');
  const comparison = document.querySelector('pre.comparison');
  const verdictLine = document.querySelector('#compare p.verdict');
  const overview = document.getElementById('overview');
  const summary = overview.querySelector('table.summary tbody');
  const csv = overview.querySelector('button.csv');
  const sheet = overview.querySelector('details.sheet');
  const sheetText = overview.querySelector('pre.sheet-text');
  const sheetPerBit = overview.querySelector('input.per-bit');
  const findAll = overview.querySelector('form.find-all');
  const foundAll = overview.querySelector('pre.found-all');
  const catalogueInput = document.getElementById('catalogues');
  const catalogueStatus = document.getElementById('catalogue-status');
  // Whether catalogues are loaded, so that every card with a report is identified.
  let catalogued = false;
  // Each side of the comparison: a File, or the id of a card whose image it is.
  const chosen = { good: null, dump: null };
  // The reads of one chip, each a File or a card's id, in the order given.
  let readsChosen = [];
  const readsText = document.querySelector('pre.reads-text');
  const readsRun = document.getElementById('reads-run');
  const readsClear = document.getElementById('reads-clear');

  // Files this large show their progress; smaller ones are done at once.
  const showProgressFrom = 4 << 20;

  // The EPROMs an image is padded to, as a programmer's buffer holds it.
  const chips = [
    ['2716', 2048], ['2732', 4096], ['2764', 8192], ['27128', 16384], ['27256', 32768], ['27512', 65536],
    ['27C010', 131072], ['27C020', 262144], ['27C040', 524288], ['27C080', 1048576],
  ];

  const source = document.getElementById('worker-source').textContent;
  // Whether the browser takes WebAssembly's 128-bit instructions: a module
  // of one function that makes a 128-bit value.
  const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
    10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
  const wide = WebAssembly.validate(simdProbe);
  const workerUrl = URL.createObjectURL(new Blob([`const wideInstructions = ${wide};\n`, source],
    { type: 'text/javascript' }));
  const worker = new Worker(workerUrl);
  // Where there are two cores, a second worker takes the SHA-1 of large
  // files off the first; the two talk over a channel of their own. Where
  // there are three, a third reads those files, since a worker that reads
  // a file can do little else meanwhile, and hands its pieces through the
  // second to the first; where there are five, a fourth after the second
  // takes the CRCs; where there are six, a second reader halves the reading.
  const cores = navigator.hardwareConcurrency || 1;
  if (cores === 2) {
    const helper = new Worker(workerUrl);
    const channel = new MessageChannel();
    worker.postMessage({ kind: 'helper', port: channel.port1 }, [channel.port1]);
    helper.postMessage({ kind: 'serve', port: channel.port2 }, [channel.port2]);
  } else if (cores >= 3) {
    const readers = Array.from({ length: cores >= 6 ? 2 : 1 }, () => new Worker(workerUrl));
    const stages = Array.from({ length: cores >= 5 ? 2 : 1 }, () => new Worker(workerUrl));
    const controls = readers.map(() => new MessageChannel());
    // Each reader's own link into stages[0]; links[k] runs into stages[k],
    // and the last link into the first worker.
    const fromReaders = readers.map(() => new MessageChannel());
    const links = [fromReaders[0], ...stages.slice(1).map(() => new MessageChannel()), new MessageChannel()];
    stages.forEach((stage, k) => {
      const more = k === 0 ? fromReaders.slice(1).map((c) => c.port2) : null;
      stage.postMessage({ kind: 'serve', port: links[k].port2, next: links[k + 1].port1, readers: more },
        [links[k].port2, links[k + 1].port1, ...(more ?? [])]);
    });
    const last = links[stages.length].port2;
    const ports = controls.map((c) => c.port1);
    worker.postMessage({ kind: 'reader', ports, last, chained: stages.length }, [...ports, last]);
    readers.forEach((reader, k) => reader.postMessage({ kind: 'read', main: controls[k].port2, first: fromReaders[k].port1 },
      [controls[k].port2, fromReaders[k].port1]));
  }
  const pending = new Map();
  const cards = new Map();
  let nextId = 1;

  // `shown`: the words already stand on the page where they belong (a
  // refusal beside its control), so they are heard but not shown again.
  function say(text, shown = false) {
    status.textContent = text;
    status.classList.toggle('heard-only', shown);
  }

  // What the jobs found, said when the last of them is done: a verdict, a
  // failed file, the catalogues' state.
  let news = [];
  let newsShown = true;
  let summaryWanted = false;
  // One file chosen: its card, whose answer comes into view once it is in.
  let answerWanted = null;
  function tell(text, shown = false) {
    news.push(text);
    newsShown = newsShown && shown;
    say(text, shown);
  }

  // The verdicts of the cards identified since the last word, said as the
  // tool says them: one card's in its words, many counted.
  let verdicts = [];
  const verdictWords = { good: 'good', 'read as': 'read another way', bad: 'bad', 'bad?': 'bad?', blank: 'blank', unknown: 'unknown', empty: 'empty' };
  function verdictNews() {
    if (verdicts.length === 0) return [];
    const said = verdicts.length === 1 ? [`${verdicts[0].name}: ${verdicts[0].words}`]
      : [`${verdicts.length} dumps: ` + Object.keys(verdictWords)
        .map((v) => [v, verdicts.filter((x) => x.verdict === v).length])
        .filter(([, n]) => n > 0).map(([v, n]) => `${n} ${verdictWords[v]}`)
        .concat(boardMissing > 0 ? [`${boardMissing} missing`] : []).join(', ')];
    verdicts = [];
    return said;
  }

  function setState(state) {
    document.body.dataset.state = state;
    if (state === 'busy') say(`Working: ${pending.size} ${pending.size === 1 ? 'job' : 'jobs'} to go\u2026`);
    if (state === 'done') {
      const verdictsSaid = verdictNews();
      news = news.concat(verdictsSaid);
      say(news.length ? news.join(' ') : 'Done.', news.length > 0 && newsShown && verdictsSaid.length === 0);
      news = [];
      newsShown = true;
      // Files chosen: once their reports are in, the board (where a catalogue
      // gives one) or else the summary (a list on a phone) comes into view.
      const first = !boardSection.hidden ? boardSection : overview;
      if (summaryWanted && !first.hidden) {
        const heading = first.querySelector('h2');
        heading.scrollIntoView({ block: 'start' });
        heading.focus({ preventScroll: true });
      }
      summaryWanted = false;
      const one = answerWanted === null ? null : cards.get(answerWanted);
      if (one && one.card.isConnected && !one.answer.hidden) {
        one.answer.scrollIntoView({ block: 'center' });
        one.title.focus({ preventScroll: true });
      }
      answerWanted = null;
    }
  }

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function copyText(text, button) {
    const said = (word) => {
      button.textContent = word;
      say(`${word}.`);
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

  function save(text, name, type) {
    const link = element('a', { download: name });
    link.href = URL.createObjectURL(new Blob([text], { type }));
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // "0x8000" or "32768"; NaN for anything else.
  function number(text) {
    const t = text.trim();
    if (/^0x[0-9a-f]+$/i.test(t)) return parseInt(t.slice(2), 16);
    if (/^[0-9]+$/.test(t)) return parseInt(t, 10);
    return NaN;
  }

  const hex = (value) => '0x' + value.toString(16).toUpperCase();

  // The width of one character of the reports' font, per pixel of its size.
  let characterWidth = 0;
  // The smallest text the page sets: below it a box scrolls sideways instead.
  const smallest = 12;

  function measureCharacter() {
    const probe = element('span', { style: 'position:absolute;visibility:hidden;white-space:pre;font:100px var(--mono)' },
      '0'.repeat(100));
    document.body.append(probe);
    characterWidth = probe.getBoundingClientRect().width / 10000;
    probe.remove();
  }

  // Once, while the page waits for its first file: the faces the cards and
  // the summary are set in, and the summary's table and controls, laid out
  // unseen. A browser does that work the first time they show, where it
  // would hold up the first answer by some milliseconds.
  function layOutOnce() {
    measureCharacter();
    const unseen = element('div', { style: 'position:absolute;visibility:hidden', 'aria-hidden': 'true' });
    for (const face of ['font-weight:600', 'font-weight:700', 'font-family:var(--mono)', 'font-family:var(--mono);font-weight:700']) {
      unseen.append(element('span', { style: face }, 'Abc 0123 xyz:/._-'));
    }
    const summaryShape = overview.cloneNode(true);
    summaryShape.hidden = false;
    for (const e of [summaryShape, ...summaryShape.querySelectorAll('[id]')]) e.removeAttribute('id');
    unseen.append(summaryShape);
    document.body.append(unseen);
    void unseen.offsetHeight;
    unseen.remove();
  }

  function fit(pre) {
    if (!characterWidth) measureCharacter();
    pre.style.fontSize = '';
    pre.classList.remove('scrolls');
    const style = getComputedStyle(pre);
    // A folded report is measured by the room its card gives it.
    const width = pre.classList.contains('folded') ? pre.parentElement.clientWidth : pre.clientWidth;
    const room = width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    // The lines that name a file (their numbers in data-name-lines) may wrap;
    // every other line keeps its columns.
    const naming = (pre.dataset.nameLines ?? '').split(',').filter((n) => n !== '').map(Number);
    const longest = Math.max(0, ...pre.textContent.split('\n')
      .filter((line, k) => !naming.includes(k)).map((line) => line.length));
    const natural = parseFloat(style.fontSize);
    if (room > 0 && longest * characterWidth * natural > room) {
      const size = Math.floor((100 * room) / (longest * characterWidth)) / 100 * 0.98;
      pre.style.fontSize = `${Math.max(smallest, size)}px`;
      // Still too wide at the smallest size: the box scrolls, by keyboard and touch.
      if (size < smallest) pre.classList.add('scrolls');
    }
    // A report too wide even at the smallest size is shown as its values,
    // a row each, the 31 lines themselves one Copy or Download away.
    if (pre.narrow) {
      const fold = pre.classList.contains('scrolls');
      pre.classList.toggle('folded', fold);
      pre.classList.remove('scrolls');
      pre.narrow.hidden = !fold;
      if (fold) pre.setAttribute('aria-hidden', 'true');
      else pre.removeAttribute('aria-hidden');
    }
    if (pre.classList.contains('scrolls')) {
      pre.setAttribute('tabindex', '0');
      pre.setAttribute('role', 'region');
      pre.setAttribute('aria-label', pre.dataset.name ? `Report of ${pre.dataset.name}` : 'The comparison');
    } else {
      pre.removeAttribute('tabindex');
      pre.removeAttribute('role');
      pre.removeAttribute('aria-label');
    }
  }

  // A report's values laid out for a narrow screen: a row each, the data
  // lines' signatures a small table, in the report's own words and digits.
  function narrowReport(v) {
    const box = element('div', { class: 'report-narrow', hidden: '' });
    const list = (pairs, kind) => {
      const dl = element('dl', { class: kind });
      for (const [term, value] of pairs) {
        const dd = element('dd', term === 'sha1' ? { class: 'hash' } : term === 'File Name' ? { class: 'name' } : {});
        dd.append(...(term === 'File Name' ? nameNodes(value) : [document.createTextNode(value)]));
        dl.append(element('dt', {}, term), dd);
      }
      return dl;
    };
    const up = (s) => s.toUpperCase();
    box.append(list([['File Name', v.file], ['File Size', `${v.size} Bytes`], ['CheckSum-16', up(v.checksum16)],
      ['CRC-16', up(v.crc16)], ['CRC-32', up(v.crc32)], ['sha1', v.sha1]], 'values'));
    const table = element('table', { class: 'bits' });
    table.append(element('caption', {}, 'Signature Analysis'));
    const head = element('tr', {});
    for (const label of ['Bit', 'CatBox', '6502NOP', 'Fluke 9100']) head.append(element('th', { scope: 'col' }, label));
    table.append(element('thead', {}), element('tbody', {}));
    table.tHead.append(head);
    for (const b of v.bits) {
      const row = element('tr', {});
      row.append(element('th', { scope: 'row' }, String(b.bit)));
      for (const value of [b.catbox_chars, b.nop6502_chars, up(b.fluke9100)]) row.append(element('td', {}, value));
      table.tBodies[0].append(row);
    }
    box.append(table, list([['Fluke 9100 signature', up(v.fluke9100)], ['Fluke 9100 signature backwards', up(v.fluke9100_backwards)],
      ['Fluke 9010 signature', up(v.fluke9010)], ['Fluke 9010A 8Bit signature', up(v.fluke9010a)]], 'totals'));
    return box;
  }

  window.addEventListener('resize', () => document.querySelectorAll('pre.report, pre.comparison').forEach(fit));

  // A card for `name`, right after the card a view comes from and the views
  // of it made before, or at the end.
  function addCard(id, name, parent, before) {
    const card = element('section', { class: 'card' });
    const head = element('div', { class: 'card-head' });
    const title = element('h2', { tabindex: '-1', id: `card-${id}` }, name);
    const copy = element('button', { type: 'button', class: 'copy', disabled: '' }, 'Copy');
    const remove = element('button', { type: 'button', class: 'remove' }, 'Remove');
    const cancel = element('button', { type: 'button', class: 'cancel', hidden: '' }, 'Cancel');
    const progress = element('progress', { max: '1', value: '0', hidden: '' });
    const percent = element('span', { class: 'percent', hidden: '' });
    // The card's answer first: which ROM it is, or its size, CRC-32 and Fluke 9010.
    const answer = element('p', { class: 'answer', hidden: '' });
    const pre = element('pre', { class: 'report', 'data-name': name });
    const views = element('div', { class: 'views', hidden: '' });
    // Focusable, so that a table wider than a phone can be scrolled by keyboard.
    const matches = element('div', { class: 'matches-box', hidden: '', tabindex: '0', role: 'region' });
    // romsig-sum's table, made when first opened, and its search for a number.
    const sums = element('details', { class: 'sums', hidden: '' });
    const sumsTable = element('pre', { class: 'sums-table' });
    const find = element('form', { class: 'find' });
    const findValue = element('input', { name: 'value', placeholder: 'e.g. 3F2A', size: '12' });
    const findLabel = element('label', {}, 'Find a number ');
    const found = element('pre', { class: 'found', hidden: '' });
    findLabel.append(findValue);
    find.append(findLabel, element('button', { type: 'submit' }, 'Find'));
    sums.append(element('summary', {}, 'Checksums'), sumsTable, find, found);
    // romsig-fault against this card's image as the known-good one.
    const fault = element('details', { class: 'fault', hidden: '' });
    const faultForm = element('form', { class: 'fault-find' });
    const faultValues = element('input', { name: 'values', placeholder: 'e.g. B72D D3=34U0', size: '20' });
    const faultLabel = element('label', {}, 'Values the tester read ');
    const faultFound = element('pre', { class: 'fault-found', hidden: '' });
    faultLabel.append(faultValues);
    faultForm.append(faultLabel, element('button', { type: 'submit' }, 'Find the fault'));
    fault.append(element('summary', {}, 'Which fault gives this number?'), faultForm, faultFound);
    const even = element('button', { type: 'button', class: 'even' }, 'Even bytes');
    const odd = element('button', { type: 'button', class: 'odd' }, 'Odd bytes');
    const pad = element('select', { class: 'pad' });
    // The list chooses, the button acts: arrow keys move through a closed list.
    const padGo = element('button', { type: 'button', class: 'pad-go' }, 'Pad');
    const asGood = element('button', { type: 'button', class: 'as-good' }, 'As good');
    const asDump = element('button', { type: 'button', class: 'as-dump' }, 'As dump');
    const asRead = element('button', { type: 'button', class: 'as-read' }, 'As a read');
    const range = element('form', { class: 'range' });
    const start = element('input', { name: 'start', placeholder: 'start', size: '10' });
    const length = element('input', { name: 'length', placeholder: 'length', size: '10' });
    const problem = element('span', { class: 'problem', role: 'alert' });
    const startLabel = element('label', {}, 'Start ');
    const lengthLabel = element('label', {}, 'Length ');
    startLabel.append(start);
    lengthLabel.append(length);
    range.append(startLabel, lengthLabel, element('button', { type: 'submit' }, 'Range'), problem);
    views.append(even, odd, pad, padGo, range, asGood, asDump, asRead);
    head.append(title, percent, cancel, copy, remove);
    card.append(head, answer, progress, pre, views, matches, sums, fault);
    if (before) {
      before.before(card);
    } else if (parent) {
      const earlier = parent.views.filter((view) => view.card.isConnected);
      (earlier.length ? earlier[earlier.length - 1].card : parent.card).after(card);
    } else {
      reports.append(card);
    }
    const entry = {
      id, name, card, title, copy, remove, cancel, percent, answer, progress, pre, viewBar: views, matches, sums, sumsTable, found, pad, padGo, start, length,
      fault, faultFound,
      asGood, asDump, asRead,
      size: 0, base: null, fileName: null, values: null, views: [],
    };
    if (parent) parent.views.push(entry);
    cards.set(id, entry);
    named(entry, name);
    clear.disabled = false;
    copy.addEventListener('click', () => copyText(pre.textContent, copy));
    remove.addEventListener('click', () => removeCard(entry));
    cancel.addEventListener('click', () => worker.postMessage({ kind: 'cancel', id: entry.id }));
    even.addEventListener('click', () => addView(entry, 'even', `${entry.name} [even]`));
    odd.addEventListener('click', () => addView(entry, 'odd', `${entry.name} [odd]`));
    padGo.addEventListener('click', () => {
      const to = Number(pad.value);
      pad.value = '';
      if (to) addView(entry, 'pad', `${entry.name} [padded to ${hex(to)}]`, 0, to);
    });
    asGood.addEventListener('click', () => choose('good', entry.id));
    asDump.addEventListener('click', () => choose('dump', entry.id));
    asRead.addEventListener('click', () => addReads([entry.id], false));
    sums.addEventListener('toggle', () => {
      if (sums.open && sumsTable.textContent === '') askSums(entry, '');
    });
    find.addEventListener('submit', (event) => {
      event.preventDefault();
      askSums(entry, findValue.value.trim());
    });
    faultForm.addEventListener('submit', (event) => {
      event.preventDefault();
      const id = nextId++;
      submit({ kind: 'fault', id, card: entry.id, name: entry.name, values: faultValues.value.trim() },
        { kind: 'fault', card: entry.id });
    });
    range.addEventListener('submit', (event) => {
      event.preventDefault();
      // On a card from a HEX or S-record file, the start is an address of the file's.
      const base = entry.base ?? 0;
      const from = number(start.value), count = number(length.value);
      if (Number.isNaN(from) || Number.isNaN(count)) {
        problem.textContent = 'start and length: hex with 0x, or decimal';
      } else if (count === 0 || from < base || from - base >= entry.size || count > entry.size - (from - base)) {
        problem.textContent = entry.base === null ? `not inside the image (${entry.size} bytes)`
          : `not inside the image (${hex(base)}-${hex(base + entry.size - 1)})`;
      } else {
        problem.textContent = '';
        // Named by the address, after the file whose addresses they are.
        addView(entry, 'range', `${entry.fileName ?? entry.name} [${hex(from)}+${hex(count)}]`, from - base, count);
      }
    });
    return entry;
  }

  // The names a card's controls carry for those who cannot see the card.
  // A name as text that breaks only after '/', ':', '.', '_' or '-', as a
  // path is read, never inside a word.
  function nameNodes(name) {
    const nodes = [];
    for (const part of name.split(/(?<=[/:._-])/)) {
      if (nodes.length > 0) nodes.push(element('wbr', {}));
      nodes.push(document.createTextNode(part));
    }
    return nodes;
  }

  function named(entry, name) {
    entry.name = name;
    entry.title.replaceChildren(...nameNodes(name));
    entry.pre.dataset.name = name;
    entry.copy.setAttribute('aria-label', `Copy the report of ${name}`);
    entry.remove.setAttribute('aria-label', `Remove ${name}`);
    entry.cancel.setAttribute('aria-label', `Cancel: ${name}`);
    entry.progress.setAttribute('aria-label', `Reading ${name}`);
    // The visible words first, so that a spoken command names the control.
    entry.asGood.setAttribute('aria-label', `As good: ${name}`);
    entry.asDump.setAttribute('aria-label', `As dump: ${name}`);
    entry.asRead.setAttribute('aria-label', `As a read: ${name}`);
    entry.start.setAttribute('aria-label', `Start of a range of ${name}`);
    entry.length.setAttribute('aria-label', `Length of a range of ${name}`);
    entry.pad.setAttribute('aria-label', `Pad ${name} to a chip`);
    entry.padGo.setAttribute('aria-label', `Pad: ${name}`);
    entry.matches.setAttribute('aria-label', `Which ROM ${name} is`);
  }

  function removeCard(entry, quietly) {
    // The focus goes on to the card after it, or before it, or the file button.
    const next = entry.card.nextElementSibling || entry.card.previousElementSibling;
    // A file still being read stops being read.
    if (pending.has(entry.id)) worker.postMessage({ kind: 'cancel', id: entry.id });
    entry.card.remove();
    cards.delete(entry.id);
    worker.postMessage({ kind: 'forget', id: entry.id });
    for (const which of ['good', 'dump']) {
      if (chosen[which] === entry.id) setSlot(which, null, 'or drop it here');
    }
    if (readsChosen.includes(entry.id)) showReads(readsChosen.filter((r) => r !== entry.id));
    clear.disabled = cards.size === 0;
    download.disabled = !reports.querySelector('pre.report:not(:empty)');
    showSummary();
    say(`Removed ${entry.name}.`);
    if (quietly) return;
    const heading = next && next.querySelector('h2');
    if (heading) heading.focus();
    else input.focus();
  }

  // The values the summary shows, from the report's values as the core gives
  // them (hex in lower case), written as the report writes them.
  function valuesOf(v) {
    return {
      checksum16: v.checksum16.toUpperCase(), crc32: v.crc32.toUpperCase(), sha1: v.sha1, fluke9010: v.fluke9010.toUpperCase(),
    };
  }

  const summaryColumns = (entry) => [entry.name, entry.answerText ?? '', String(entry.size), entry.values.checksum16,
    entry.values.crc32, entry.values.sha1, entry.values.fluke9010];

  // Without catalogues, what a card is: its size, CRC-32 and Fluke 9010;
  // with them, the tool's verdict, marked.
  // `summarize` false: the caller shows the summary itself once it is through.
  function showAnswer(entry, text, verdict, summarize = true) {
    entry.answer.textContent = text;
    entry.answerText = text;
    entry.verdict = verdict ?? null;
    if (verdict) {
      entry.answer.dataset.verdict = verdict;
    } else {
      delete entry.answer.dataset.verdict;
    }
    entry.answer.hidden = false;
    if (summarize) showSummary();
  }

  // The list is one stop for Tab, however many cards it holds: the arrow
  // keys, Home and End move through its names and SHA-1 buttons, as in a
  // grid, and the one last reached is where Tab comes back to.
  const summaryAt = { row: 0, column: 0 };
  const phone = matchMedia('(max-width: 600px)');
  function rove(row, column, focus) {
    const rows = summary.rows;
    if (rows.length === 0) return;
    row = Math.max(0, Math.min(row, rows.length - 1));
    // The SHA-1 buttons show on a phone alone, by the style sheet's width.
    const stops = (r) => [r.querySelector('th a'), r.querySelector('button.show-sha1')]
      .filter((e, k) => e && (k === 0 || phone.matches));
    for (const r of rows) for (const e of stops(r)) e.tabIndex = -1;
    const here = stops(rows[row]);
    column = Math.max(0, Math.min(column, here.length - 1));
    here[column].tabIndex = 0;
    summaryAt.row = row;
    summaryAt.column = column;
    if (focus) here[column].focus();
  }
  summary.addEventListener('keydown', (event) => {
    const moves = { ArrowDown: [1, 0], ArrowUp: [-1, 0], ArrowRight: [0, 1], ArrowLeft: [0, -1] };
    let { row, column } = summaryAt;
    if (event.key in moves) {
      row += moves[event.key][0];
      column += moves[event.key][1];
    } else if (event.key === 'Home') {
      row = 0;
    } else if (event.key === 'End') {
      row = summary.rows.length - 1;
    } else {
      return;
    }
    event.preventDefault();
    rove(row, column, true);
  });
  summary.addEventListener('focusin', (event) => {
    const row = event.target.closest('tr');
    if (row && summary.contains(row)) rove(row.sectionRowIndex, event.target.matches('button') ? 1 : 0, false);
  });

  // A row per card with a report, in the cards' order.
  function showSummary() {
    const rows = [];
    for (const card of reports.querySelectorAll('.card')) {
      const entry = [...cards.values()].find((e) => e.card === card);
      if (!entry || !entry.values) continue;
      const row = element('tr', {});
      summaryColumns(entry).forEach((value, k) => row.append(element(k === 0 ? 'th' : 'td', k === 0 ? { scope: 'row' } : {}, value)));
      // The name leads to its card: the list is the way to any card's answer.
      const link = element('a', { href: `#${entry.title.id}` });
      link.append(...nameNodes(entry.name));
      row.cells[0].replaceChildren(link);
      if (entry.verdict) row.cells[1].dataset.verdict = entry.verdict;
      // On a phone the summary is a list, its SHA-1s shown on demand.
      const more = element('button', { type: 'button', class: 'show-sha1 secondary', 'aria-expanded': 'false',
        'aria-label': `SHA-1: ${entry.name}` }, 'SHA-1');
      more.addEventListener('click', () => {
        const shown = row.classList.toggle('with-sha1');
        more.setAttribute('aria-expanded', String(shown));
      });
      row.append(element('td', { class: 'more' }));
      row.lastChild.append(more);
      rows.push(row);
    }
    summary.replaceChildren(...rows);
    overview.hidden = rows.length === 0;
    rove(summaryAt.row, summaryAt.column, false);
    document.querySelector('nav.skip a[href="#overview"]').hidden = overview.hidden;
    if (sheet.open) askSheet();
  }

  // The cards shown with a report, in their order, as the worker takes them.
  function shownCards() {
    const list = [];
    for (const card of reports.querySelectorAll('.card')) {
      const entry = [...cards.values()].find((e) => e.card === card);
      if (entry && entry.values) list.push({ card: entry.id, name: entry.name });
    }
    return list;
  }

  // romsig-sum VALUE over every card, as over the files one by one.
  findAll.addEventListener('submit', (event) => {
    event.preventDefault();
    const list = shownCards();
    if (list.length === 0) return;
    const id = nextId++;
    submit({ kind: 'sumsAll', id, cards: list, value: findAll.elements.value.value.trim() }, { kind: 'sumsAll' });
  });

  // romsig-sheet of the cards shown, in their order: one job at a time, the
  // cards that come in meanwhile taken by one more once it is done.
  let sheetBusy = false, sheetAgain = false;
  function askSheet() {
    if (sheetBusy) {
      sheetAgain = true;
      return;
    }
    const list = shownCards();
    if (list.length === 0) return;
    sheetBusy = true;
    const id = nextId++;
    submit({ kind: 'sheet', id, cards: list, perBit: sheetPerBit.checked }, { kind: 'sheet' });
  }
  sheet.addEventListener('toggle', () => { if (sheet.open) askSheet(); });
  sheetPerBit.addEventListener('change', () => { if (sheet.open) askSheet(); });

  // One field of the CSV: quoted where it must be, and a name that a
  // spreadsheet would take for a formula (spaces before it, or a ';' that
  // some locales separate fields by) kept as text.
  function csvField(value) {
    const text = /^( *[=+\-@]|[\t\r;])/.test(value) ? `'${value}` : value;
    return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
  }

  csv.addEventListener('click', () => {
    const lines = [['Name', 'Answer', 'Size', 'CheckSum-16', 'CRC-32', 'SHA-1', 'Fluke 9010']];
    for (const card of reports.querySelectorAll('.card')) {
      const entry = [...cards.values()].find((e) => e.card === card);
      if (entry && entry.values) lines.push(summaryColumns(entry));
    }
    save(lines.map((line) => line.map(csvField).join(',') + '\r\n').join(''), 'romsig-summary.csv', 'text/csv');
  });

  function submit(job, entry) {
    pending.set(job.id, entry);
    setState('busy');
    worker.postMessage(job);
  }

  // A view of a card as a card of its own, shown and focused; the same view
  // again is the card already made.
  function addView(entry, view, name, start, length) {
    const made = entry.views.find((v) => v.name === name && v.card.isConnected);
    if (made) {
      bringUp(made.card, made.title);
      return;
    }
    const id = nextId++;
    const card = addCard(id, name, entry);
    submit({ kind: 'view', id, source: entry.id, view, start, length, name }, card);
    bringUp(card.card, card.title);
  }

  // Where the eye is to go: the element scrolled into view, and the focus on it.
  function bringUp(block, heading, where = 'nearest') {
    block.scrollIntoView({ block: where });
    heading.focus({ preventScroll: true });
  }

  // Each file a card, named by its path inside a folder where it came from one.
  function addFiles(files, names = files.map((f) => f.webkitRelativePath || f.name)) {
    if (files.length > 1) summaryWanted = true;
    files.forEach((file, k) => {
      const id = nextId++;
      answerWanted = files.length === 1 ? id : null;
      submit({ kind: 'file', id, file, name: names[k] }, addCard(id, names[k]));
    });
  }

  // The files of a dropped folder, and of its folders, in name order, named
  // by their paths; one the browser will not read is said, in words.
  async function filesOfEntry(entry, files, names, problems) {
    if (entry.isFile) {
      try {
        files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
        names.push(entry.fullPath.replace(/^\//, ''));
      } catch (error) {
        problems.push(`${entry.fullPath.replace(/^\//, '')}: the browser will not read it`);
      }
      return;
    }
    const reader = entry.createReader();
    const children = [];
    try {
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        children.push(...batch);
      }
    } catch (error) {
      problems.push(`${entry.fullPath.replace(/^\//, '')}: the browser will not read this folder`);
      return;
    }
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const child of children) await filesOfEntry(child, files, names, problems);
  }

  // A zip's card gives way to a card per file in it, in the archive's order.
  function openedArchive(entry, names) {
    names.forEach((name, member) => {
      const id = nextId++;
      submit({ kind: 'member', id, source: entry.id, member, name }, addCard(id, name, null, entry.card));
    });
    entry.card.remove();
    cards.delete(entry.id);
    worker.postMessage({ kind: 'forget', id: entry.id });
    finish(entry.id);
  }

  function finish(id) {
    pending.delete(id);
    if (pending.size === 0) setState('done');
    else setState('busy');
  }

  // The pad options of a card whose image has `size` bytes: the chips it fits.
  function padOptions(entry) {
    const fitting = chips.filter(([, bytes]) => bytes >= entry.size);
    entry.pad.replaceChildren(element('option', { value: '' }, 'Pad to a chip\u2026'),
      ...fitting.map(([part, bytes]) => element('option', { value: String(bytes) }, `${part} (${hex(bytes)} bytes)`)));
    entry.pad.disabled = fitting.length === 0;
    entry.padGo.disabled = fitting.length === 0;
  }

  // The set blocks of every card identified.
  const boardSection = document.getElementById('board');
  // The board's ROMs that no card is good for, said with the verdicts.
  let boardMissing = 0;
  function showBoard(text, missing) {
    boardMissing = text.trim() === '' ? 0 : missing || 0;
    boardSection.querySelector('pre.board').textContent = text;
    boardSection.hidden = text.trim() === '';
    document.querySelector('nav.skip a[href="#board"]').hidden = boardSection.hidden;
  }

  worker.addEventListener('message', (event) => {
    const message = event.data;
    if (message.board !== undefined && message.id === undefined) {
      showBoard(message.board, message.missing);
      return;
    }
    if (message.ready) {
      if (!document.body.dataset.state) {
        layOutOnce();
        setState('ready');
      }
      return;
    }
    if (message.comparison !== undefined) {
      showComparison(message.comparison, message.sides);
      finish(message.id);
      return;
    }
    if (message.fault !== undefined) {
      const job = pending.get(message.id);
      const entry = cards.get(job.card);
      if (entry) {
        entry.faultFound.textContent = message.fault;
        entry.faultFound.hidden = false;
        tell(`${entry.name}: ${message.fault.split('\n')[0]}`);
      }
      finish(message.id);
      return;
    }
    if (message.sumsAll !== undefined) {
      foundAll.textContent = message.sumsAll;
      foundAll.hidden = false;
      tell(message.sumsAll.split('\n')[0]);
      finish(message.id);
      return;
    }
    if (message.sheet !== undefined) {
      sheetText.textContent = message.sheet;
      sheetBusy = false;
      if (sheetAgain) {
        sheetAgain = false;
        askSheet();
      }
      finish(message.id);
      return;
    }
    if (message.sums !== undefined) {
      const job = pending.get(message.id);
      const entry = cards.get(job.card);
      if (entry && job.value === '') entry.sumsTable.textContent = message.sums;
      if (entry && job.value !== '') {
        entry.found.textContent = message.sums;
        entry.found.hidden = false;
      }
      finish(message.id);
      return;
    }
    if (message.reads !== undefined) {
      const job = pending.get(message.id);
      showReadsText(message.reads);
      // The vote's card, whose report comes next.
      if (message.voted) pending.set(job.vote, addCard(job.vote, job.voteName));
      finish(message.id);
      return;
    }
    const job = pending.get(message.id);
    if (job && job.kind === 'catalogues' && job.names === '') {
      catalogued = false;
      catalogueStatus.innerHTML = catalogueHint;
      catalogueStatus.classList.remove('problem');
      for (const entry of cards.values()) entry.matches.hidden = true;
      showBoard('');
      tell('Catalogues cleared.');
      finish(message.id);
      return;
    }
    if (job && job.kind === 'catalogues') {
      catalogued = message.error === undefined;
      // A catalogue refused takes the others with it: choose again from none.
      if (!catalogued) {
        catalogueChosen = [];
        catalogueClear.disabled = true;
      }
      catalogueStatus.textContent = catalogued
        ? `Every card is held against ${message.catalogues} ${message.catalogues === 1 ? 'ROM' : 'ROMs'} of ${job.names}.`
        : message.error;
      catalogueStatus.classList.toggle('problem', !catalogued);
      tell(catalogued ? `Catalogues: ${message.catalogues.toLocaleString('en')} ${message.catalogues === 1 ? 'ROM' : 'ROMs'}.`
        : message.error, !catalogued);
      for (const entry of cards.values()) {
        if (catalogued && entry.values) identifyCard(entry);
        else entry.matches.hidden = true;
      }
      finish(message.id);
      return;
    }
    if (job && job.kind === 'identify') {
      const entry = cards.get(job.card);
      if (entry) showMatches(entry, message);
      if (message.board !== undefined) showBoard(message.board, message.missing);
      finish(message.id);
      return;
    }
    const entry = cards.get(message.id);
    if (entry && message.archive !== undefined) {
      openedArchive(entry, message.archive);
      return;
    }
    if (!entry) {
      // Removed while it was being worked on.
      if (message.report !== undefined || message.error !== undefined) finish(message.id);
      return;
    }
    if (message.error !== undefined) {
      // No report: the reason in its place.
      entry.pre.replaceWith(element('p', { class: 'error' }, message.error));
      entry.cancel.hidden = true;
      entry.percent.hidden = true;
      tell(message.error, true);
      bringUp(entry.card, entry.title);
      entry.progress.hidden = true;
      finish(message.id);
      return;
    }
    if (message.report === undefined) {
      if (message.size >= showProgressFrom) {
        entry.progress.hidden = false;
        entry.cancel.hidden = false;
        entry.progress.value = message.done / message.size;
        const shown = `${Math.floor((100 * message.done) / message.size)} %`;
        entry.progress.setAttribute('aria-valuetext', shown);
        entry.percent.textContent = shown;
        entry.percent.hidden = false;
      }
      return;
    }
    if (message.name !== undefined) named(entry, message.name);
    entry.pre.textContent = message.report;
    // A report's fixed layout names its file on its third line.
    entry.pre.dataset.nameLines = message.values ? '2' : '';
    if (entry.pre.narrow) entry.pre.narrow.remove();
    entry.pre.narrow = message.values ? narrowReport(message.values) : null;
    if (entry.pre.narrow) entry.pre.after(entry.pre.narrow);
    fit(entry.pre);
    entry.size = message.size ?? 0;
    entry.base = message.base ?? null;
    entry.fileName = message.file ?? null;
    entry.values = message.size !== undefined && message.values ? valuesOf(message.values) : null;
    if (entry.values) {
      const v = entry.values;
      showAnswer(entry, `${entry.size} ${entry.size === 1 ? 'byte' : 'bytes'}, CRC-32 ${v.crc32}, Fluke 9010 ${v.fluke9010}`, null, false);
    }
    entry.progress.hidden = true;
    entry.cancel.hidden = true;
    entry.percent.hidden = true;
    entry.copy.disabled = false;
    if (message.size !== undefined) {
      padOptions(entry);
      entry.viewBar.hidden = false;
      entry.sums.hidden = false;
      entry.fault.hidden = false;
    }
    download.disabled = false;
    showSummary();
    if (catalogued && entry.values) identifyCard(entry);
    finish(message.id);
  });

  // romsig-sum of a card's image: its table (`value` empty), or what a number is.
  function askSums(entry, value) {
    const id = nextId++;
    submit({ kind: 'sums', id, card: entry.id, name: entry.name, value }, { kind: 'sums', card: entry.id, value });
  }

  function identifyCard(entry) {
    const id = nextId++;
    submit({ kind: 'identify', id, card: entry.id, name: entry.name }, { kind: 'identify', card: entry.id });
  }

  // romsig-identify's findings for the card: its lines, then a row per
  // finding and ROM with the verdict, how, catalogue, set, ROM and status,
  // from the findings' values as romsig-identify --json gives them.
  function showMatches(entry, message) {
    if (message.error !== undefined) {
      entry.matches.replaceChildren(element('p', { class: 'error' }, message.error));
    } else {
      const table = element('table', { class: 'matches' });
      const head = element('tr', {});
      for (const label of ['Verdict', 'How', 'Catalogue', 'Set', 'ROM', 'Status']) head.append(element('th', { scope: 'col' }, label));
      table.append(element('thead', {}), element('tbody', {}));
      table.tHead.append(head);
      const [dump] = message.matches.dumps;
      for (const finding of dump.findings) {
        const roms = finding.roms.length > 0 ? finding.roms : [null];
        for (const rom of roms) {
          const row = element('tr', {});
          const cells = [finding.verdict, finding.how ?? '-', rom ? rom.catalogue : '-', rom ? rom.set : '-',
            rom ? rom.name : '-', rom ? rom.status : '-'];
          for (const cell of cells) row.append(element('td', {}, cell));
          table.tBodies[0].append(row);
        }
      }
      entry.matches.replaceChildren(element('pre', { class: 'answer' }, message.words), table);
      // The tool's first finding for the dump, as it words it after the name.
      showAnswer(entry, dump.findings[0].words, dump.findings[0].verdict);
      verdicts.push({ name: entry.name, words: dump.findings[0].words, verdict: dump.findings[0].verdict });
    }
    entry.matches.hidden = false;
  }

  // The catalogues chosen so far: each choice adds to them, until cleared.
  let catalogueChosen = [];
  const catalogueHint = catalogueStatus.innerHTML;
  const catalogueClear = document.getElementById('catalogues-clear');
  function loadCatalogueFiles(files) {
    catalogueChosen = files;
    catalogueClear.disabled = files.length === 0;
    const id = nextId++;
    catalogueStatus.textContent = files.length ? 'Reading the catalogues\u2026' : '';
    submit({ kind: 'catalogues', id, files }, { kind: 'catalogues', names: files.map((f) => f.name).join(', ') });
  }
  catalogueInput.addEventListener('change', () => {
    const files = Array.from(catalogueInput.files);
    catalogueInput.value = '';
    if (files.length > 0) loadCatalogueFiles(catalogueChosen.concat(files));
  });
  catalogueClear.addEventListener('click', () => loadCatalogueFiles([]));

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
    save(Array.from(reports.querySelectorAll('pre.report'), (pre) => pre.textContent).join(''), 'romsig-reports.txt',
      'text/plain');
  });

  clear.addEventListener('click', () => {
    for (const entry of [...cards.values()]) removeCard(entry, true);
    input.focus();
    say('Cleared.');
  });

  // The comparison's lines as the tool prints them, each shown for what it
  // is: the verdict strong, the signatures that differ marked.
  // The comparison on a narrow screen: its words as they wrap, then both
  // images' signatures side by side, a row each, those that differ marked.
  function narrowComparison(lines, sides) {
    const box = element('div', { class: 'comparison-narrow', hidden: '' });
    const words = element('div', { class: 'words' });
    for (const line of lines) {
      if (line.text === '') break;
      words.append(element(line.role === 'verdict' ? 'strong' : 'p', { class: line.role }, line.text));
    }
    box.append(words);
    if (!sides) return box;
    const [good, dump] = sides;
    const table = element('table', { class: 'sides' });
    table.append(element('caption', {}, 'Signatures'), element('thead', {}), element('tbody', {}));
    const head = element('tr', {});
    for (const label of ['Signature', 'good', 'dump']) head.append(element('th', { scope: 'col' }, label));
    table.tHead.append(head);
    const up = (s) => s.toUpperCase();
    const rows = [];
    for (let k = 0; k < 8; ++k) {
      rows.push([`D${k} CatBox`, good.bits[k].catbox_chars, dump.bits[k].catbox_chars]);
      rows.push([`D${k} 6502NOP`, good.bits[k].nop6502_chars, dump.bits[k].nop6502_chars]);
      rows.push([`D${k} Fluke 9100`, up(good.bits[k].fluke9100), up(dump.bits[k].fluke9100)]);
    }
    rows.push(['Fluke 9100 signature', up(good.fluke9100), up(dump.fluke9100)]);
    rows.push(['Fluke 9100 signature backwards', up(good.fluke9100_backwards), up(dump.fluke9100_backwards)]);
    rows.push(['Fluke 9010 signature', up(good.fluke9010), up(dump.fluke9010)]);
    for (const [label, a, b] of rows) {
      const row = element('tr', a === b ? {} : { class: 'differs' });
      row.append(element('th', { scope: 'row' }, label), element('td', {}, a));
      const cell = element('td', {});
      cell.append(a === b ? document.createTextNode(b) : element('mark', {}, b));
      row.append(cell);
      table.tBodies[0].append(row);
    }
    box.append(table);
    return box;
  }

  function showComparison(lines, sides) {
    comparison.replaceChildren();
    for (const line of lines) {
      const text = line.text + '\n';
      if (line.role === 'verdict') comparison.append(element('strong', { class: 'verdict' }, text));
      else comparison.append(line.role === 'differs' ? element('mark', {}, text) : document.createTextNode(text));
    }
    comparison.dataset.nameLines = lines.flatMap((line, k) => (line.role === 'names' ? [k] : [])).join(',');
    comparison.hidden = false;
    if (comparison.narrow) comparison.narrow.remove();
    comparison.narrow = narrowComparison(lines, sides);
    comparison.after(comparison.narrow);
    fit(comparison);
    // The verdict at the page's own size, whatever the box's.
    const verdict = lines.find((line) => line.role === 'verdict');
    verdictLine.textContent = verdict ? verdict.text.trim() : '';
    verdictLine.hidden = !verdict;
    tell(verdict ? `Compared: ${verdict.text.trim()}` : lines.map((line) => line.text).join('\n').trim());
    // Its heading at the top, the verdict under it.
    const heading = document.querySelector('#compare h2');
    bringUp(heading, heading, 'start');
  }

  // The reads chosen, named in their box; two or more can be held against each other.
  function showReads(list) {
    readsChosen = list.slice(0, 64);
    const names = readsChosen.map((r) => (typeof r === 'number' ? cards.get(r).name : r.name));
    const shown = document.querySelector('.slot[data-for="reads"] .chosen');
    shown.textContent = names.length ? names.join(', ') : 'or drop them here';
    shown.classList.toggle('named', names.length > 0);
    readsRun.disabled = readsChosen.length < 2;
    readsClear.disabled = readsChosen.length === 0;
  }

  // Files chosen or dropped together are the reads, held against each other
  // at once; a card's image is one more read.
  function addReads(list, run) {
    showReads(run ? list : readsChosen.concat(list));
    if (run && readsChosen.length >= 2) holdReads();
    else if (!run) say(`${readsChosen.length} ${readsChosen.length === 1 ? 'read' : 'reads'} of one chip chosen.`);
  }

  function holdReads() {
    const id = nextId++, vote = nextId++;
    const first = readsChosen[0];
    const voteName = `${typeof first === 'number' ? cards.get(first).name : first.name} [vote]`;
    submit({ kind: 'reads', id, sides: readsChosen.map(side), vote, voteName }, { kind: 'reads', vote, voteName });
  }

  // romsig-reads' lines, each shown for what it is: the verdict strong, the
  // unstable and undecided bytes marked.
  function showReadsText(lines) {
    readsText.replaceChildren();
    for (const line of lines) {
      const text = line.text + '\n';
      if (line.role === 'verdict') readsText.append(element('strong', { class: 'verdict' }, text));
      else readsText.append(line.role === 'differs' ? element('mark', {}, text) : document.createTextNode(text));
    }
    readsText.hidden = false;
    const verdict = lines.find((line) => line.role === 'verdict') ?? lines[0];
    tell(`Reads: ${verdict ? verdict.text : ''}`);
  }

  readsRun.addEventListener('click', holdReads);
  readsClear.addEventListener('click', () => {
    showReads([]);
    readsText.hidden = true;
  });
  const readsInput = document.getElementById('reads-files');
  readsInput.addEventListener('change', () => {
    const files = Array.from(readsInput.files);
    readsInput.value = '';
    if (files.length) addReads(files, true);
  });
  takesDrops(document.querySelector('.slot[data-for="reads"]'), (files) => addReads(files, true));

  function setSlot(which, value, label) {
    chosen[which] = value;
    const shown = document.querySelector(`.slot[data-for="${which}"] .chosen`);
    shown.textContent = label;
    shown.classList.toggle('named', value !== null);
  }

  const side = (value) => (typeof value === 'number' ? { card: value, name: cards.get(value).name } : { file: value });

  function choose(which, value) {
    const name = typeof value === 'number' ? cards.get(value).name : value.name;
    setSlot(which, value, name);
    if (chosen.good === null || chosen.dump === null) {
      // Nothing to compare yet: say which image the box now holds.
      say(which === 'good' ? `${name} is now the known-good image.` : `${name} is now the dump.`);
    }
    if (chosen.good !== null && chosen.dump !== null) {
      const id = nextId++;
      submit({ kind: 'compare', id, good: side(chosen.good), dump: side(chosen.dump) }, {});
    }
  }

  // Files dropped anywhere on the page get reports; a file dropped on one
  // of the comparison's two boxes is the good image or the dump.
  function carriesFiles(event) {
    return event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  }

  // A box that takes the files dropped on it, rather than the page.
  function takesDrops(slot, use) {
    slot.addEventListener('dragover', () => slot.classList.add('over'));
    slot.addEventListener('dragleave', () => slot.classList.remove('over'));
    slot.addEventListener('drop', (event) => {
      slot.classList.remove('over');
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      cover.hidden = true;
      use(Array.from(event.dataTransfer.files));
    });
  }
  for (const which of ['good', 'dump']) {
    const slotInput = document.getElementById(which);
    slotInput.addEventListener('change', () => {
      const file = slotInput.files[0];
      slotInput.value = '';
      if (file) choose(which, file);
    });
    takesDrops(document.querySelector(`.slot[data-for="${which}"]`), (files) => {
      if (files.length > 0) choose(which, files[0]);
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
    const entries = Array.from(event.dataTransfer.items || [], (item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (!entries.some((e) => e && e.isDirectory)) {
      addFiles(Array.from(event.dataTransfer.files));
      return;
    }
    // A folder is read through, each file a card, as a zip's members are.
    (async () => {
      const files = [], names = [], problems = [];
      for (const entry of entries) if (entry) await filesOfEntry(entry, files, names, problems);
      addFiles(files, names);
      for (const problem of problems) tell(problem);
    })();
  });
  const folderInput = document.getElementById('folder');
  folderInput.addEventListener('change', () => {
    const files = Array.from(folderInput.files)
      .sort((a, b) => (a.webkitRelativePath < b.webkitRelativePath ? -1 : a.webkitRelativePath > b.webkitRelativePath ? 1 : 0));
    folderInput.value = '';
    addFiles(files);
  });
})();
