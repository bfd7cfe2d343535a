// The page: takes the chosen files and options, has worker.js convert them,
// and shows the result. document.body.dataset.state tells where it stands
// (loading, ready, working, done, or failed), and dataset.run counts the
// conversions started.
'use strict';

const PREVIEW_ROWS = 100;
// However many listings there are, the page shows a bounded number of them:
// the rest are summed up in one line.
const STATS_ROWS = 100;
const LISTING_MESSAGES = 10;
const CODE_PAGE_NAMES = {
  437: 'United States',
  737: 'Greek',
  775: 'Baltic',
  850: 'Western European',
  852: 'Central European',
  855: 'Cyrillic',
  857: 'Turkish',
  860: 'Portuguese',
  861: 'Icelandic',
  862: 'Hebrew',
  863: 'Canadian French',
  865: 'Nordic',
  866: 'Russian',
  869: 'Modern Greek',
};

const $ = (id) => document.getElementById(id);
const listingsInput = $('listings');
const keywordsInput = $('keywords');
const noKeywords = $('no-keywords');
const headerBox = $('header');
const sourceBox = $('source');
const utf8Box = $('utf8');
const bomBox = $('bom');
const autoLayoutBox = $('auto-layout');
const codePageSelect = $('code-page');
const progress = $('progress');
const message = $('message');
const download = $('download');
const stats = $('stats');
const dropped = $('dropped');
const droppedList = $('dropped-list');
const droppedSummary = $('dropped-summary');
const preview = $('preview');

// The converter. Once it has loaded it has nothing more to fetch, so it may
// be ended mid-conversion; while it loads it is never ended, or the page
// would abort its own requests.
let worker = null;
let loaded = false;
// The request whose result the page waits for, and the one the worker is
// converting (always that one, or none).
let pending = null;
let running = null;
let downloadUrl = null;

function setState(state) {
  document.body.dataset.state = state;
}

function element(tag, text, attributes = {}) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  for (const [name, value] of Object.entries(attributes)) {
    node.setAttribute(name, value);
  }
  return node;
}

function plural(count, one, many) {
  return `${count.toLocaleString('en')} ${count === 1 ? one : many}`;
}

function startWorker() {
  try {
    worker = new Worker('worker.js');
  } catch (error) {
    // Opened from the disk (a file: address), where browsers refuse workers.
    worker = null;
    fail('The converter could not be started: this page must be opened from ' +
         `a web server, such as python3 -m http.server (${error.message}).`);
    return Promise.reject(error);
  }
  loaded = false;
  return new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      const data = event.data;
      if (data.type === 'ready') {
        loaded = true;
        fillCodePages(data.codePages);
        resolve();
        post();
      } else if (data.type === 'progress') {
        progress.max = Math.max(data.total, 1);
        progress.value = data.done;
      } else if (data.type === 'done') {
        running = null;
        if (pending && data.run === pending.run) finish(data);
      } else if (data.type === 'failed') {
        running = null;
        // A failure of the load itself has no run.
        if (data.run === undefined || (pending && data.run === pending.run)) {
          fail(data.message);
        }
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const text = event.message || 'The converter stopped.';
      reject(new Error(text));
      fail(text);
    };
  });
}

function stopWorker() {
  if (worker) worker.terminate();
  worker = null;
  loaded = false;
  running = null;
}

// Hands the awaited request to the worker once it has loaded and is free.
function post() {
  if (!pending || !loaded || running) return;
  running = pending;
  worker.postMessage(pending);
}

function fillCodePages(numbers) {
  if (codePageSelect.options.length > 0) return;
  for (const number of numbers) {
    const name = CODE_PAGE_NAMES[number];
    const option = element('option', name ? `${number} (${name})` : `${number}`,
                           {value: String(number)});
    codePageSelect.append(option);
  }
  codePageSelect.value = '437';
}

function clearResult() {
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  download.removeAttribute('href');
  download.removeAttribute('download');
  download.hidden = true;
  message.replaceChildren();
  stats.replaceChildren();
  droppedList.replaceChildren();
  dropped.hidden = true;
  dropped.open = false;
  preview.tHead.replaceChildren();
  preview.tBodies[0].replaceChildren();
  preview.hidden = true;
}

function say(text, kind = 'note') {
  message.append(element('p', text, {class: kind}));
}

// Starts a conversion of the chosen files with the current options; one
// still running is abandoned.
function convert() {
  const listings = Array.from(listingsInput.files);
  noKeywords.hidden = keywordsInput.files.length === 0;
  pending = null;
  // A conversion cannot be interrupted but by ending its worker, which has
  // loaded. A worker still loading is kept: the new request waits for it.
  if (running) stopWorker();
  if (listings.length === 0) {
    // Nothing chosen (a file dialog cancelled): nothing to show.
    if (document.body.dataset.state !== 'loading') {
      clearResult();
      progress.hidden = true;
      setState('ready');
    }
    if (!worker) startWorker().catch(() => {});
    return;
  }
  clearResult();
  const run = Number(document.body.dataset.run || 0) + 1;
  document.body.dataset.run = String(run);
  setState('working');
  progress.hidden = false;
  progress.max = 1;
  progress.value = 0;
  pending = {
    type: 'convert',
    run,
    listings,
    keywords: keywordsInput.files[0] || null,
    options: {
      header: headerBox.checked,
      source: sourceBox.checked,
      utf8: utf8Box.checked,
      bom: bomBox.checked,
      autoLayout: autoLayoutBox.checked,
      codePage: Number(codePageSelect.value || 437),
    },
  };
  if (worker) {
    post();
  } else {
    startWorker().catch(() => {});
  }
}

function downloadName(listings) {
  if (listings.length !== 1) return 'listings.csv';
  const name = listings[0].name;
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.csv`;
}

function finish(data) {
  const request = pending;
  pending = null;
  progress.hidden = true;
  if (data.keywordError) {
    say(`The keyword file ${request.keywords.name} could not be read ` +
        `(${data.keywordError}), so nothing was converted. Choose it again, ` +
        'or convert without one.', 'error');
    setState('failed');
    return;
  }
  describeListings(data.listings);
  showStats(data.listings);
  showDropped(data.listings);
  showPreview(data.preview, request.options);
  downloadUrl = URL.createObjectURL(data.csv);
  download.href = downloadUrl;
  download.download = downloadName(request.listings);
  download.textContent = `Download ${download.download} ` +
                         `(${plural(data.size, 'byte', 'bytes')})`;
  download.hidden = false;
  setState('done');
}

function fail(text) {
  pending = null;
  stopWorker();
  progress.hidden = true;
  say(text, 'error');
  setState('failed');
}

// What went wrong with each listing, or how it went.
function describeListings(listings) {
  let entries = 0;
  const notes = [];
  for (const listing of listings) {
    const counts = listing.counts;
    entries += counts.entries;
    if (listing.readError) {
      notes.push({kind: 'error', reason: 'unreadable',
                  text: `${listing.name} could not be read by the browser ` +
          `(${listing.readError})` +
          (counts.entries > 0 ? `; only its first ${plural(counts.entries,
                                'entry', 'entries')} are in the CSV.`
                              : '.') +
          ' If it was moved or changed since it was chosen, choose it again.'});
    } else if (listing.size === 0) {
      notes.push({kind: 'warning', reason: 'empty',
                  text: `${listing.name} is empty: there is nothing in it to convert.`});
    } else if (counts.entries === 0) {
      const parts = [];
      if (counts.blank > 0) parts.push(plural(counts.blank, 'blank line', 'blank lines'));
      if (counts.dropped > 0) {
        parts.push(`${plural(counts.dropped, 'line', 'lines')} that the rules ` +
                   'drop (titles, rules, headings and the like; they are listed ' +
                   'under “Dropped lines”)');
      }
      notes.push({kind: 'warning', reason: 'no entries',
                  text: `${listing.name} gave no file entries: its ` +
          `${plural(counts.lines, 'line is', 'lines are')} ` +
          `${parts.join(' and ')}. No line in it begins with a file name ` +
          'the way a listing’s entry lines do.'});
    }
  }
  for (const note of notes.slice(0, LISTING_MESSAGES)) say(note.text, note.kind);
  const rest = notes.slice(LISTING_MESSAGES);
  if (rest.length > 0) {
    const unreadable = rest.filter((note) => note.reason === 'unreadable').length;
    const empty = rest.filter((note) => note.reason === 'empty').length;
    const none = rest.length - unreadable - empty;
    const parts = [];
    if (unreadable > 0) parts.push(`${unreadable.toLocaleString('en')} could not be read`);
    if (empty > 0) parts.push(`${empty.toLocaleString('en')} ${empty === 1 ? 'is' : 'are'} empty`);
    if (none > 0) parts.push(`${none.toLocaleString('en')} gave no file entries`);
    say(`And ${plural(rest.length, 'more listing', 'more listings')}: ` +
        `${parts.join(', ')}.`, unreadable > 0 ? 'error' : 'warning');
  }
  if (listings.length > 1 || entries > 0) {
    say(`${plural(entries, 'file entry', 'file entries')} from ` +
        `${plural(listings.length, 'listing', 'listings')}.`);
  }
}

// The counts of the first listings, one row each, then the sums of the
// others and of all.
function showStats(listings) {
  const table = element('table');
  const shown = listings.slice(0, STATS_ROWS);
  table.append(element('caption', shown.length < listings.length
    ? `Lines of the first ${shown.length.toLocaleString('en')} listings`
    : 'Lines of each listing'));
  const head = element('tr');
  for (const title of ['Listing', 'Lines', 'Entries', 'Joined', 'Blank', 'Dropped']) {
    head.append(element('th', title, {scope: 'col'}));
  }
  table.appendChild(element('thead')).append(head);
  const row = (title, c) => {
    const tr = element('tr');
    tr.append(element('th', title, {scope: 'row'}));
    for (const count of [c.lines, c.entries, c.joined, c.blank, c.dropped]) {
      tr.append(element('td', count));
    }
    return tr;
  };
  const sum = (some) => {
    const total = {lines: 0, entries: 0, joined: 0, blank: 0, dropped: 0};
    for (const {counts} of some) {
      for (const name of Object.keys(total)) total[name] += counts[name];
    }
    return total;
  };
  const body = table.appendChild(element('tbody'));
  for (const listing of shown) body.append(row(listing.name, listing.counts));
  if (listings.length > 1) {
    const foot = table.appendChild(element('tfoot'));
    const others = listings.slice(STATS_ROWS);
    if (others.length > 0) {
      foot.append(row(`The other ${plural(others.length, 'listing', 'listings')}`,
                      sum(others)));
    }
    foot.append(row(`All ${plural(listings.length, 'listing', 'listings')}`,
                    sum(listings)));
  }
  stats.append(table);
}

// The dropped lines the worker kept, the first ones of the run, in a table
// per listing.
function showDropped(listings) {
  let total = 0;
  let shownTotal = 0;
  for (const listing of listings) {
    total += listing.counts.dropped;
    shownTotal += listing.dropped.length;
  }
  if (shownTotal < total) {
    droppedList.append(element('p', `The first ${shownTotal.toLocaleString('en')} ` +
      `of ${total.toLocaleString('en')} dropped lines are shown; the counts ` +
      'cover them all.', {class: 'hint'}));
  }
  for (const listing of listings) {
    if (listing.dropped.length === 0) continue;
    const table = element('table');
    const shown = listing.dropped.length;
    table.append(element('caption', shown < listing.counts.dropped
      ? `${listing.name}: the first ${shown.toLocaleString('en')} of ` +
        `${listing.counts.dropped.toLocaleString('en')}`
      : listing.name));
    const head = element('tr');
    head.append(element('th', 'Line', {scope: 'col'}));
    head.append(element('th', 'Text', {scope: 'col'}));
    table.appendChild(element('thead')).append(head);
    const body = table.appendChild(element('tbody'));
    for (const {line, text} of listing.dropped) {
      const row = element('tr');
      row.append(element('td', line, {class: 'line'}));
      row.append(element('td', text, {class: 'text'}));
      body.append(row);
    }
    droppedList.append(table);
  }
  droppedSummary.textContent = shownTotal < total
    ? `Dropped lines (${total.toLocaleString('en')}, the first ` +
      `${shownTotal.toLocaleString('en')} shown)`
    : `Dropped lines (${total.toLocaleString('en')})`;
  dropped.hidden = total === 0;
  const noEntries = listings.some((l) => l.size > 0 && l.counts.entries === 0 &&
                                         !l.readError);
  dropped.open = noEntries && total > 0;
}

// The first rows of the CSV. Its fields are quoted and hold no double quote,
// so a line splits at each `","`.
function showPreview(text, options) {
  const lines = text.split('\n');
  lines.pop();  // the last line may be cut short
  if (options.header) lines.shift();
  const titles = options.source ? ['Source', 'Name', 'Description', 'Category']
                                : ['Name', 'Description', 'Category'];
  const classes = titles.map((title) => title.toLowerCase());
  const head = element('tr');
  for (const title of titles) head.append(element('th', title, {scope: 'col'}));
  preview.tHead.append(head);
  const body = preview.tBodies[0];
  for (const line of lines.slice(0, PREVIEW_ROWS)) {
    const fields = line.replace(/^"/, '').replace(/"$/, '').split('","');
    // A keyword holding `","` leaves extra fields: they belong to the category.
    const cells = fields.slice(0, titles.length - 1);
    cells.push(fields.slice(titles.length - 1).join('","'));
    const row = element('tr');
    cells.forEach((cell, i) => row.append(element('td', cell, {class: classes[i]})));
    body.append(row);
  }
  preview.caption.textContent = body.rows.length === 0 ? 'No rows'
    : body.rows.length < PREVIEW_ROWS ? 'All rows' : `The first ${PREVIEW_ROWS} rows`;
  preview.hidden = false;
}

// Dropped files: listings, and a file called tolvek.key among them as the
// keyword file.
function takeDrop(files) {
  const listings = new DataTransfer();
  const keywords = new DataTransfer();
  for (const file of files) {
    (/^tolvek\.key$/i.test(file.name) ? keywords : listings).items.add(file);
  }
  if (keywords.files.length > 0) keywordsInput.files = keywords.files;
  if (listings.files.length > 0) listingsInput.files = listings.files;
  convert();
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (event.dataTransfer && event.dataTransfer.files.length > 0) {
    takeDrop(event.dataTransfer.files);
  }
});

noKeywords.addEventListener('click', () => {
  keywordsInput.value = '';
  convert();
  keywordsInput.focus();
});
utf8Box.addEventListener('change', () => {
  bomBox.disabled = !utf8Box.checked;
});
for (const control of [listingsInput, keywordsInput, headerBox, sourceBox,
                       utf8Box, bomBox, autoLayoutBox, codePageSelect]) {
  control.addEventListener('change', convert);
}

setState('loading');
startWorker().then(() => {
  bomBox.disabled = !utf8Box.checked;
  if (document.body.dataset.state === 'loading') setState('ready');
}, () => {});
