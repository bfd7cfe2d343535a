// The page: takes the chosen files and options, has worker.js convert them,
// and shows the result. document.body.dataset.state tells where it stands
// (loading, ready, working, done, or failed), and dataset.run counts the
// conversions started.
'use strict';

// However many listings there are, the page shows a bounded number of them:
// the rest are summed up in one line.
const STATS_ROWS = 100;
const CHART_LISTINGS = 12;
const CHART_CATEGORIES = 12;
const LISTING_MESSAGES = 10;
const NAMES_SHOWN = 5;
// The number of UTF-8 among code pages, for listings in UTF-8 already.
const UTF8_PAGE = 65001;
const CODE_PAGE_NAMES = {
  437: 'United States',
  737: 'Greek',
  775: 'Baltic',
  850: 'Western European',
  852: 'Central European',
  855: 'Cyrillic',
  857: 'Turkish',
  858: 'Western European with the euro',
  860: 'Portuguese',
  861: 'Icelandic',
  862: 'Hebrew',
  863: 'Canadian French',
  865: 'Nordic',
  866: 'Russian',
  869: 'Greek, with accents',
};
// The kinds of line of a listing, in the order of --stats.
const LINE_KINDS = [
  {key: 'entries', title: 'Entries'},
  {key: 'joined', title: 'Joined'},
  {key: 'blank', title: 'Blank'},
  {key: 'dropped', title: 'Dropped'},
];

const $ = (id) => document.getElementById(id);
const listingsInput = $('listings');
const folderInput = $('folder');
const keywordsInput = $('keywords');
const noKeywords = $('no-keywords');
const headerBox = $('header');
const sourceBox = $('source');
const utf8Box = $('utf8');
const bomBox = $('bom');
const codePageSelect = $('code-page');
const layoutSelect = $('layout');
const columnsInput = $('columns');
const progress = $('progress');
const message = $('message');
const download = $('download');
const downloadZip = $('download-zip');
const zipNote = $('zip-note');
const chart = $('chart');
const stats = $('stats');
const dropped = $('dropped');
const droppedList = $('dropped-list');
const droppedSummary = $('dropped-summary');
const rowsPanel = $('rows');
const grid = new RowGrid({
  table: $('preview'), scroller: $('grid'), count: $('row-count'), filter: $('filter'),
  categoryFilter: $('category-filter'), listingFilter: $('listing-filter'),
  onView: ({listing}) => showDroppedOf(listing),
});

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
let zipUrl = null;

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
    // Opened from the disk (a file: address), where browsers refuse workers:
    // nothing can be converted, so only the way to open it is shown.
    worker = null;
    fail('The converter could not be started: this page must be opened from ' +
         'a web server. In its folder, run python3 -m http.server and open ' +
         `http://localhost:8000/ (the browser said: ${error.message})`);
    for (const section of document.querySelectorAll('section.setup')) section.hidden = true;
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
        // A zip may follow, which keeps the worker busy.
        if (!data.zipping) running = null;
        if (pending && data.run === pending.run) finish(data);
      } else if (data.type === 'zip') {
        running = null;
        if (shown && data.run === shown.run) showZip(data);
        post();
      } else if (data.type === 'refused') {
        running = null;
        if (pending && data.run === pending.run) {
          pending = null;
          progress.hidden = true;
          say(data.message, 'error');
          setState('failed');
        }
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
  const {run, listings, keywords, options} = pending;
  worker.postMessage({type: 'convert', run, listings, keywords, options});
}

// The code pages the converter knows, each with its name, and UTF-8 for
// listings in UTF-8 already; 437 stands alone until it has loaded.
function fillCodePages(numbers) {
  if (codePageSelect.options.length > 1) return;
  const chosen = codePageSelect.value || '437';
  codePageSelect.replaceChildren(...numbers.map((number) => {
    const name = CODE_PAGE_NAMES[number];
    return element('option', name ? `${number} (${name})` : `${number}`,
                   {value: String(number)});
  }), element('option', 'UTF-8 (listings in UTF-8 already)', {value: String(UTF8_PAGE)}));
  codePageSelect.value = chosen;
}

// A listing in UTF-8 is written as UTF-8, whatever the box says: its
// invalid bytes become U+FFFD, as on the command line.
function utf8Chosen() {
  return utf8Box.checked || Number(codePageSelect.value) === UTF8_PAGE;
}

function showUtf8Options() {
  const forced = Number(codePageSelect.value) === UTF8_PAGE;
  utf8Box.disabled = forced;
  if (forced) utf8Box.checked = true;
  bomBox.disabled = !utf8Chosen();
}

// The run whose result is shown, for the zip that follows it.
let shown = null;

function clearResult() {
  for (const url of [downloadUrl, zipUrl]) if (url) URL.revokeObjectURL(url);
  downloadUrl = null;
  zipUrl = null;
  shown = null;
  for (const link of [download, downloadZip]) {
    link.removeAttribute('href');
    link.removeAttribute('download');
    link.hidden = true;
  }
  zipNote.hidden = true;
  message.replaceChildren();
  chart.replaceChildren();
  chart.hidden = true;
  stats.replaceChildren();
  droppedList.replaceChildren();
  dropped.hidden = true;
  dropped.open = false;
  grid.clear();
  rowsPanel.hidden = true;
}

function say(text, kind = 'note') {
  message.append(element('p', text, {class: kind}));
}

// The column list as --columns takes it, without the spaces a person may
// type around its commas; empty for the default columns.
function columnList() {
  const list = columnsInput.value.trim();
  return list === '' ? '' : list.split(',').map((name) => name.trim()).join(',');
}

// The listings to convert: the chosen folder's files (sorted by path, each
// named by its path in the folder, and checked to be text), else the chosen
// files in their order.
function chosenListings() {
  if (folderInput.files.length > 0) {
    const files = Array.from(folderInput.files, (file) => ({
      file, path: file.webkitRelativePath || file.name, checkText: true,
    })).filter(({file}) => !/^tolvek\.key$/i.test(file.name));
    files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const first = folderInput.files[0].webkitRelativePath || '';
    return {folder: first.includes('/') ? first.slice(0, first.indexOf('/')) : null,
            listings: files};
  }
  return {folder: null, listings: Array.from(listingsInput.files, (file) => ({
    file, path: file.name, checkText: false,
  }))};
}

// Starts a conversion of the chosen files with the current options; one
// still running is abandoned.
function convert() {
  const {folder, listings} = chosenListings();
  noKeywords.hidden = keywordsInput.files.length === 0;
  sourceBox.disabled = columnList() !== '';
  pending = null;
  // A conversion cannot be interrupted but by ending its worker, which has
  // loaded. A worker still loading is kept: the new request waits for it.
  if (running) stopWorker();
  if (listings.length === 0) {
    // Nothing chosen (a file dialog cancelled): nothing to show.
    if (document.body.dataset.state !== 'loading') {
      clearResult();
      progress.hidden = true;
      if (folderInput.files.length > 0) {
        say(`The folder ${folder || ''} holds no listings.`, 'warning');
      }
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
    run,
    folder,
    listings,
    keywords: keywordsInput.files[0] || null,
    options: {
      header: headerBox.checked,
      source: sourceBox.checked,
      utf8: utf8Chosen(),
      bom: bomBox.checked,
      codePage: Number(codePageSelect.value || 437),
      layout: layoutSelect.value,
      columns: columnList(),
    },
  };
  if (worker) {
    post();
  } else {
    startWorker().catch(() => {});
  }
}

function downloadName({folder, listings}, extension) {
  if (folder) return `${folder}.${extension}`;
  if (listings.length !== 1 || extension !== 'csv') return `listings.${extension}`;
  const name = listings[0].path;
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
  const converted = data.listings.filter((listing) => !listing.notText);
  describeListings(data.listings);
  showStats(converted);
  showChart(converted, data.table);
  showDropped(converted);
  // In sight first, so that the table is drawn for the height it has.
  rowsPanel.hidden = false;
  grid.setData(data.table);
  if (!data.table.complete) {
    say(`The table holds the first ${plural(data.table.lineStarts.length - 1, 'row', 'rows')}; ` +
        'the download has them all.', 'warning');
  }
  downloadUrl = URL.createObjectURL(data.csv);
  download.href = downloadUrl;
  download.download = downloadName(request, 'csv');
  download.textContent = `Download ${download.download} ` +
                         `(${plural(data.size, 'byte', 'bytes')})`;
  download.hidden = false;
  shown = {run: data.run, zip: downloadName(request, 'zip'), count: converted.length};
  if (data.zipping) {
    zipNote.textContent = `Packing a zip of ${converted.length.toLocaleString('en')} CSV ` +
                          'files, one per listing…';
    zipNote.hidden = false;
  }
  setState('done');
}

function showZip(data) {
  zipUrl = URL.createObjectURL(data.zip);
  downloadZip.href = zipUrl;
  downloadZip.download = shown.zip;
  downloadZip.textContent = `Download ${shown.zip}: ` +
    `${plural(shown.count, 'CSV file', 'CSV files')}, one per listing ` +
    `(${plural(data.size, 'byte', 'bytes')})`;
  downloadZip.hidden = false;
  zipNote.hidden = true;
}

function fail(text) {
  pending = null;
  stopWorker();
  progress.hidden = true;
  say(text, 'error');
  setState('failed');
}

// A few names, then how many more.
function someNames(names) {
  const shownNames = names.slice(0, NAMES_SHOWN).join(', ');
  return names.length > NAMES_SHOWN
    ? `${shownNames} and ${(names.length - NAMES_SHOWN).toLocaleString('en')} more` : shownNames;
}

// What went wrong with each listing, or how it went.
function describeListings(listings) {
  let entries = 0;
  let converted = 0;
  const notes = [];
  const notText = [];
  for (const listing of listings) {
    if (listing.notText) {
      notText.push(listing.name);
      continue;
    }
    converted += 1;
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
  if (notText.length > 0) {
    say(`${plural(notText.length, 'file', 'files')} of the folder ` +
        `${notText.length === 1 ? 'was' : 'were'} passed over as not text (a NUL byte ` +
        `near the start, as archives and programs have): ${someNames(notText)}.`);
  }
  if (converted > 1 || entries > 0) {
    say(`${plural(entries, 'file entry', 'file entries')} from ` +
        `${plural(converted, 'listing', 'listings')}.`);
  }
}

function sumCounts(listings) {
  const total = {lines: 0, entries: 0, joined: 0, blank: 0, dropped: 0};
  for (const {counts} of listings) {
    for (const name of Object.keys(total)) total[name] += counts[name];
  }
  return total;
}

// The counts of the first listings, one row each, then the sums of the
// others and of all.
function showStats(listings) {
  const table = element('table');
  const shownListings = listings.slice(0, STATS_ROWS);
  table.append(element('caption', shownListings.length < listings.length
    ? `Lines of the first ${shownListings.length.toLocaleString('en')} listings`
    : 'Lines of each listing'));
  const titles = ['Lines', ...LINE_KINDS.map(({title}) => title)];
  const head = element('tr');
  for (const title of ['Listing', ...titles]) head.append(element('th', title, {scope: 'col'}));
  table.appendChild(element('thead')).append(head);
  const row = (title, c) => {
    const tr = element('tr');
    tr.append(element('th', title, {scope: 'row', title}));
    [c.lines, ...LINE_KINDS.map(({key}) => c[key])].forEach((count, i) => {
      tr.append(element('td', count, {'data-label': titles[i]}));
    });
    return tr;
  };
  const body = table.appendChild(element('tbody'));
  for (const listing of shownListings) body.append(row(listing.name, listing.counts));
  if (listings.length > 1) {
    const foot = table.appendChild(element('tfoot'));
    const others = listings.slice(STATS_ROWS);
    if (others.length > 0) {
      foot.append(row(`The other ${plural(others.length, 'listing', 'listings')}`,
                      sumCounts(others)));
    }
    foot.append(row(`All ${plural(listings.length, 'listing', 'listings')}`,
                    sumCounts(listings)));
  }
  stats.append(table);
}

const percent = (part, whole) => `${(whole > 0 ? (100 * part) / whole : 0).toFixed(1)}%`;

// Two pictures of the counts: the entries of each category, largest first
// (a click on one filters the table by it), and for each listing the share
// of its lines of each kind.
function showChart(listings, table) {
  const rows = table.lineStarts.length - 1;
  if (table.categories.length > 0 && rows > 0) {
    const figure = chart.appendChild(element('figure', null, {class: 'categories'}));
    figure.append(element('figcaption', 'Entries per category'));
    const list = figure.appendChild(element('ol', null, {class: 'bars'}));
    const ranked = table.categories.map((category, id) => ({...category, id}))
      .sort((a, b) => b.count - a.count);
    const top = ranked.slice(0, CHART_CATEGORIES);
    const others = ranked.slice(CHART_CATEGORIES);
    const largest = top[0].count;
    const bar = (label, count) => {
      const item = element('li');
      item.append(label);
      const track = item.appendChild(element('span', null, {class: 'track'}));
      track.append(element('span', null, {class: 'bar',
                                          style: `width: ${percent(count, largest)}`}));
      item.append(element('span', count.toLocaleString('en'), {class: 'value'}));
      list.append(item);
    };
    for (const {name, count, id} of top) {
      bar(element('button', name, {type: 'button', class: 'label', 'data-category': String(id),
                                   title: `Show the ${name} rows`}), count);
    }
    if (others.length > 0) {
      bar(element('span', `${plural(others.length, 'other category', 'other categories')}`,
                  {class: 'label'}),
          others.reduce((sum, {count}) => sum + count, 0));
    }
  }
  const lined = listings.filter(({counts}) => counts.lines > 0);
  if (lined.length > 0) {
    const figure = chart.appendChild(element('figure', null, {class: 'shares'}));
    figure.append(element('figcaption', 'What the lines of each listing were'));
    const legend = figure.appendChild(element('p', null, {class: 'legend'}));
    for (const {key, title} of LINE_KINDS) {
      legend.append(element('span', null, {class: `swatch ${key}`}), ` ${title} `);
    }
    const list = figure.appendChild(element('ol', null, {class: 'bars'}));
    const bars = lined.slice(0, CHART_LISTINGS).map(({name, counts}) => [name, counts]);
    if (lined.length > 1) {
      const rest = lined.slice(CHART_LISTINGS);
      if (rest.length > 0) {
        bars.push([`The other ${plural(rest.length, 'listing', 'listings')}`, sumCounts(rest)]);
      }
      bars.push([`All ${plural(lined.length, 'listing', 'listings')}`, sumCounts(lined)]);
    }
    for (const [name, counts] of bars) {
      const item = list.appendChild(element('li'));
      item.append(element('span', name, {class: 'label', title: name}));
      const parts = LINE_KINDS.map(({key, title}) =>
        `${title.toLowerCase()} ${percent(counts[key], counts.lines)}`);
      const stack = item.appendChild(element('span', null, {
        class: 'track stack', role: 'img',
        'aria-label': `${name}: ${plural(counts.lines, 'line', 'lines')}, ${parts.join(', ')}`,
      }));
      for (const {key, title} of LINE_KINDS) {
        if (counts[key] === 0) continue;
        stack.append(element('span', null, {
          class: `part ${key}`, 'data-kind': key,
          style: `width: ${percent(counts[key], counts.lines)}`,
          title: `${title}: ${counts[key].toLocaleString('en')} ` +
                 `(${percent(counts[key], counts.lines)})`,
        }));
      }
      item.append(element('span', counts.lines.toLocaleString('en'), {class: 'value'}));
    }
  }
  chart.hidden = chart.childElementCount === 0;
}

// The dropped lines the worker kept, the first ones of each listing, in one
// table with a group of rows per listing.
function showDropped(listings) {
  let total = 0;
  let shownTotal = 0;
  for (const listing of listings) {
    total += listing.counts.dropped;
    shownTotal += listing.dropped.length;
  }
  if (shownTotal < total) {
    droppedList.append(element('p', `${shownTotal.toLocaleString('en')} of the ` +
      `${total.toLocaleString('en')} dropped lines are shown, the first ones of each ` +
      'listing; the counts cover them all.', {class: 'hint'}));
  }
  if (shownTotal > 0) {
    const table = droppedList.appendChild(element('table'));
    const head = element('tr');
    head.append(element('th', 'Line', {scope: 'col'}));
    head.append(element('th', 'Text', {scope: 'col'}));
    table.appendChild(element('thead')).append(head);
    listings.forEach((listing, i) => {
      if (listing.dropped.length === 0) return;
      const body = table.appendChild(element('tbody', null, {'data-listing': String(i)}));
      const shownCount = listing.dropped.length;
      const title = shownCount < listing.counts.dropped
        ? `${listing.name}: the first ${shownCount.toLocaleString('en')} of ` +
          `${listing.counts.dropped.toLocaleString('en')}`
        : listing.name;
      body.appendChild(element('tr', null, {class: 'group'}))
        .append(element('th', title, {scope: 'rowgroup', colspan: '2'}));
      for (const {line, text} of listing.dropped) {
        const row = body.appendChild(element('tr'));
        row.append(element('td', line, {class: 'line'}));
        row.append(element('td', text, {class: 'text'}));
      }
    });
  }
  droppedSummary.textContent = shownTotal < total
    ? `Dropped lines (${total.toLocaleString('en')}, ` +
      `${shownTotal.toLocaleString('en')} of them shown)`
    : `Dropped lines (${total.toLocaleString('en')})`;
  dropped.hidden = total === 0;
  const noEntries = listings.some((l) => l.size > 0 && l.counts.entries === 0 &&
                                         !l.readError);
  dropped.open = noEntries && total > 0;
}

// The dropped lines of the listing the table is filtered by, or of all.
function showDroppedOf(listing) {
  for (const body of droppedList.querySelectorAll('tbody[data-listing]')) {
    body.hidden = listing >= 0 && Number(body.dataset.listing) !== listing;
  }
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
  if (listings.files.length > 0) {
    listingsInput.files = listings.files;
    folderInput.value = '';
  }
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
utf8Box.addEventListener('change', showUtf8Options);
codePageSelect.addEventListener('change', showUtf8Options);
listingsInput.addEventListener('change', () => {
  folderInput.value = '';
  convert();
});
// A folder replaces the chosen files. A tolvek.key at its top becomes the
// keyword file when none is chosen, in sight in the keyword file's field.
folderInput.addEventListener('change', () => {
  listingsInput.value = '';
  const key = Array.from(folderInput.files).find((file) =>
    /^[^/]*\/tolvek\.key$/i.test(file.webkitRelativePath));
  if (key && keywordsInput.files.length === 0) {
    const keywords = new DataTransfer();
    keywords.items.add(key);
    keywordsInput.files = keywords.files;
  }
  convert();
});
chart.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-category]');
  if (!button) return;
  const filter = $('category-filter');
  filter.value = button.dataset.category;
  filter.dispatchEvent(new Event('change'));
  $('grid').scrollIntoView({block: 'nearest'});
});
for (const control of [keywordsInput, headerBox, sourceBox, utf8Box, bomBox,
                       codePageSelect, layoutSelect, columnsInput]) {
  control.addEventListener('change', convert);
}

setState('loading');
startWorker().then(() => {
  showUtf8Options();
  if (document.body.dataset.state === 'loading') setState('ready');
}, () => {});
