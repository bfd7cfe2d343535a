// The conversion, off the page's thread: runs the converter's core
// (tolvek_web.wasm) over the chosen files, posts the CSV back as a Blob with
// the rows for the page's table, then, for several listings, a zip with one
// CSV per listing (fflate.js).
//
// Messages in:  {type: 'convert', run, keywords: File | null,
//                listings: [{file: File, path, checkText}],
//                options: {header, source, utf8, codePage, bom, layout, columns}}
// Messages out: {type: 'ready', codePages: [437, ...]}
//               {type: 'progress', done, total}       (bytes read so far)
//               {type: 'done', run, csv: Blob, size, listings: [...], table,
//                keywordError, zipping}
//               {type: 'zip', run, zip: Blob, size}   (after 'done', when zipping)
//               {type: 'refused', run, message}       (options this build lacks)
//               {type: 'failed', run, message}        (no run: the load failed)
//
// `run` is the request's own, given back with its answer. `checkText` asks
// to pass over a file that is not text (a NUL byte in its first block), as
// the archives and programs in a folder of listings are.
'use strict';

importScripts('fflate.js', 'tolvek_web.js');

// Lines kept for the lists of dropped lines, in all the listings of a run
// together. Each listing gets an equal share of what the ones before it left,
// so that every listing shows some; the counts still cover them all.
const DROPPED_KEPT = 2000;
// Output bytes that the table holds at most; the download has them all.
const TABLE_BYTES = 256 * 1024 * 1024;
// Bytes read from a file at a time.
const READ_BLOCK = 8 * 1024 * 1024;
// Bytes looked at for a NUL byte when a file must be text.
const TEXT_CHECK = 4096;

const RUN_HEADER = 1;
const RUN_SOURCE = 2;
const RUN_UTF8 = 4;
const RUN_BOM = 8;
const READ_FAILED = 1;

// Why tolvek_begin_run() started nothing.
const BEGIN_REFUSALS = {
  1: (options) => ({type: 'failed', message: `Code page ${options.codePage} is not known.`}),
  2: () => ({type: 'failed', message: 'The output could not be written.'}),
  3: (options) => ({type: 'refused', message: `There is no layout called ` +
    `“${options.layout}”: the layouts are classic and auto.`}),
  4: (options) => ({type: 'refused', message: `The columns “${options.columns}” cannot ` +
    `be written: ${cString(core._tolvek_refusal())}.`}),
};

let core = null;
// Per code page: the text of each of its 256 bytes, and their UTF-16 code
// units when each is one.
const decoders = new Map();

function codePage(number) {
  let page = decoders.get(number);
  if (!page) {
    const out = core._malloc(4);
    const chars = [];
    const utf8 = new TextDecoder('utf-8');
    for (let byte = 0; byte < 256; byte += 1) {
      const length = core._tolvek_code_page_utf8(number, byte, out);
      chars.push(utf8.decode(core.HEAPU8.slice(out, out + length)));
    }
    core._free(out);
    const units = chars.every((char) => char.length === 1)
      ? Uint16Array.from(chars, (char) => char.charCodeAt(0)) : null;
    page = {chars, units};
    decoders.set(number, page);
  }
  return page;
}

// The number of UTF-8 among code pages, for listings in UTF-8 already.
const UTF8_PAGE = 65001;

// Listing bytes as text, through the listing's code page (an invalid
// sequence of a listing in UTF-8 as U+FFFD, as the converter writes it).
function decode(bytes, number) {
  if (number === UTF8_PAGE) return new TextDecoder('utf-8').decode(bytes);
  const {chars, units} = codePage(number);
  if (units && bytes.length > 64) {
    const text = new Uint16Array(bytes.length);
    for (let i = 0; i < bytes.length; i += 1) text[i] = units[bytes[i]];
    return new TextDecoder('utf-16le').decode(text);
  }
  let text = '';
  for (const byte of bytes) text += chars[byte];
  return text;
}

// The NUL-terminated UTF-8 text at `pointer`.
function cString(pointer) {
  const end = core.HEAPU8.indexOf(0, pointer);
  return new TextDecoder('utf-8').decode(core.HEAPU8.subarray(pointer, end));
}

function withBytes(bytes, action) {
  const pointer = core._malloc(Math.max(bytes.length, 1));
  core.HEAPU8.set(bytes, pointer);
  try {
    return action(pointer, bytes.length);
  } finally {
    core._free(pointer);
  }
}

function readWhole(file) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
}

function concat(chunks, limit = Infinity) {
  let size = 0;
  for (const chunk of chunks) size += chunk.length;
  const bytes = new Uint8Array(Math.min(size, limit));
  let offset = 0;
  for (const chunk of chunks) {
    if (offset >= bytes.length) break;
    const part = chunk.subarray(0, bytes.length - offset);
    bytes.set(part, offset);
    offset += part.length;
  }
  return bytes;
}

function countLines(chunk) {
  let lines = 0;
  for (let at = chunk.indexOf(10); at >= 0; at = chunk.indexOf(10, at + 1)) lines += 1;
  return lines;
}

// The rows for the page's table, from the listings' output: its text, where
// each line starts, the category of each row as a number into `categories`,
// and how many rows each listing has. Each line is `"F1","F2",...,"Fn"`, and no
// field holds a double quote, so fields lie between quotes. `listingChunks`
// holds each listing's output, in order.
function tableOf(listingChunks, columns, options) {
  const all = listingChunks.flat();
  let bytes = concat(all, TABLE_BYTES);
  const cut = bytes.lastIndexOf(10) + 1;
  const complete = cut === all.reduce((sum, chunk) => sum + chunk.length, 0);
  bytes = bytes.subarray(0, cut);
  const text = options.utf8 ? new TextDecoder('utf-8', {ignoreBOM: true}).decode(bytes)
                            : decode(bytes, options.codePage);
  bytes = null;

  const lineCounts = listingChunks.map((chunks) =>
    chunks.reduce((sum, chunk) => sum + countLines(chunk), 0));
  let rows = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) rows += 1;
  const lineStarts = new Uint32Array(rows + 1);
  for (let row = 0, at = 0; row < rows; row += 1) {
    at = text.indexOf('\n', at) + 1;
    lineStarts[row + 1] = at;
  }
  // Rows the table cut off are not the listings'.
  let left = rows;
  const listingRows = lineCounts.map((count) => {
    const kept = Math.min(count, left);
    left -= kept;
    return kept;
  });

  const categoryColumn = columns.indexOf('category');
  let categoryIds = null;
  const categories = [];
  if (categoryColumn >= 0) {
    categoryIds = new Uint32Array(rows);
    const ids = new Map();
    for (let row = 0; row < rows; row += 1) {
      let open = text.indexOf('"', lineStarts[row]);
      for (let field = 0; field < categoryColumn && open >= 0; field += 1) {
        open = text.indexOf('"', text.indexOf('"', open + 1) + 1);
      }
      const close = open >= 0 ? text.indexOf('"', open + 1) : -1;
      const name = close >= 0 && close < lineStarts[row + 1] ? text.slice(open + 1, close) : '';
      let id = ids.get(name);
      if (id === undefined) {
        id = categories.length;
        ids.set(name, id);
        categories.push({name, count: 0});
      }
      categories[id].count += 1;
      categoryIds[row] = id;
    }
  }
  return {text, lineStarts, categoryIds, categories, listingRows, columns, complete};
}

// Names for the zip's entries: each listing's path with `.csv` added, told
// apart when two are the same.
function zipNames(listings) {
  const taken = new Set();
  return listings.map(({path}) => {
    let name = `${path}.csv`;
    for (let copy = 2; taken.has(name.toLowerCase()); copy += 1) {
      name = `${path} (${copy}).csv`;
    }
    taken.add(name.toLowerCase());
    return name;
  });
}

// One CSV per listing, each what the listing alone gives: the byte order mark
// and the header line of the run (`prefix`), then its own lines.
function zipOf(names, prefix, listingChunks) {
  const parts = [];
  const zip = new fflate.Zip((error, chunk) => {
    if (error) throw error;
    parts.push(chunk);
  });
  names.forEach((name, i) => {
    const entry = new fflate.ZipDeflate(name, {level: 6});
    zip.add(entry);
    for (const chunk of prefix) entry.push(chunk, false);
    for (const chunk of listingChunks[i]) entry.push(chunk, false);
    entry.push(new Uint8Array(0), true);
  });
  zip.end();
  return new Blob(parts, {type: 'application/zip'});
}

function convert({listings, keywords, options}) {
  const total = listings.reduce((sum, {file}) => sum + file.size, 0);
  let done = 0;
  let lastReport = 0;
  const report = (force) => {
    const now = Date.now();
    if (force || now - lastReport >= 50) {
      lastReport = now;
      postMessage({type: 'progress', done, total});
    }
  };

  let keywordBytes = new Uint8Array(0);
  if (keywords) {
    try {
      keywordBytes = readWhole(keywords);
    } catch (error) {
      return {type: 'done', keywordError: error.name || String(error),
              listings: [], csv: null, table: null};
    }
  }

  // What the core writes, to the chunks of the listing being converted (or
  // to `prefix` before the first).
  const prefix = [];
  let output = prefix;
  let outputSize = 0;
  core.writeOutput = (pointer, size) => {
    output.push(core.HEAPU8.slice(pointer, pointer + size));
    outputSize += size;
    return 1;
  };

  const flags = (options.header ? RUN_HEADER : 0) |
                (options.source ? RUN_SOURCE : 0) |
                (options.utf8 ? RUN_UTF8 : 0) | (options.bom ? RUN_BOM : 0);
  const layout = new TextEncoder().encode(options.layout);
  const columns = new TextEncoder().encode(options.columns);
  const begun = withBytes(keywordBytes, (keywordsAt, keywordsSize) =>
    withBytes(layout, (layoutAt, layoutSize) =>
      withBytes(columns, (columnsAt, columnsSize) =>
        core._tolvek_begin_run(keywordsAt, keywordsSize, options.codePage, flags,
                                 layoutAt, layoutSize, columnsAt, columnsSize))));
  if (begun !== 0) return BEGIN_REFUSALS[begun](options);

  const results = [];
  const converted = [];
  const listingChunks = [];
  let droppedLeft = DROPPED_KEPT;
  listings.forEach(({file, path, checkText}, index) => {
    const listing = {name: path, size: file.size, counts: null, readError: null,
                     notText: false, dropped: []};
    results.push(listing);
    // Read from the file in large blocks, handed to the core in the amounts
    // it asks for: each read of the file costs far more than its size.
    let position = 0;
    let block = new Uint8Array(0);
    let used = 0;
    const readBlock = () => {
      const end = Math.min(file.size, position + READ_BLOCK);
      try {
        block = readWhole(file.slice(position, end));
      } catch (error) {
        listing.readError = error.name || String(error);
        return false;
      }
      used = 0;
      position += block.length;
      return true;
    };
    if (checkText && file.size > 0 && readBlock() &&
        block.subarray(0, TEXT_CHECK).includes(0)) {
      listing.notText = true;
      listing.counts = {lines: 0, entries: 0, joined: 0, blank: 0, dropped: 0};
      done += file.size;
      return;
    }
    core.readListing = (pointer, capacity) => {
      if (used === block.length) {
        if (position >= file.size || listing.readError) return listing.readError ? -1 : 0;
        if (!readBlock()) return -1;
        if (block.length === 0) return 0;
      }
      const count = Math.min(capacity, block.length - used);
      core.HEAPU8.set(block.subarray(used, used + count), pointer);
      used += count;
      done += count;
      report(false);
      return count;
    };
    const share = droppedLeft > 0
      ? Math.max(1, Math.floor(droppedLeft / (listings.length - index))) : 0;
    core.droppedLine = (line, pointer, size) => {
      if (listing.dropped.length >= share) return 0;
      const text = decode(core.HEAPU8.subarray(pointer, pointer + size),
                          options.codePage);
      listing.dropped.push({line, text});
      droppedLeft -= 1;
      return listing.dropped.length < share ? 1 : 0;
    };
    output = [];
    // The source field takes the name's bytes as they are: in UTF-8, as the
    // command line takes a UTF-8 file name.
    const name = new TextEncoder().encode(path);
    const status = withBytes(name, (pointer, size) =>
      core._tolvek_convert(pointer, size));
    const counts = new Float64Array(core.HEAPU8.buffer,
                                    core._tolvek_counts(), 5);
    listing.counts = {lines: counts[0], entries: counts[1], joined: counts[2],
                      blank: counts[3], dropped: counts[4]};
    if ((status & READ_FAILED) !== 0 && !listing.readError) {
      listing.readError = 'NotReadableError';
    }
    // The rest of an unreadable listing still counts as handled.
    done += file.size - (position - (block.length - used));
    converted.push(listing);
    listingChunks.push(output);
  });
  core._tolvek_end_run();
  report(true);

  const type = options.utf8 ? 'text/csv;charset=utf-8' : 'text/csv';
  const columnNames = options.columns ? options.columns.split(',')
    : [...(options.source ? ['source'] : []), 'name', 'description', 'category'];
  const table = tableOf(listingChunks, columnNames, options);
  table.listings = converted.map(({name}) => name);
  const answer = {type: 'done', csv: new Blob([...prefix, ...listingChunks.flat()], {type}),
                  size: outputSize, listings: results, table, keywordError: null,
                  zipping: converted.length > 1};
  const transfer = [table.lineStarts.buffer];
  if (table.categoryIds) transfer.push(table.categoryIds.buffer);
  const zip = answer.zipping
    ? () => zipOf(zipNames(converted.map(({name}) => ({path: name}))), prefix, listingChunks)
    : null;
  return {answer, transfer, zip};
}

createTolvekModule().then((instance) => {
  core = instance;
  const codePages = [];
  const count = core._tolvek_code_page_count();
  for (let i = 0; i < count; i += 1) {
    codePages.push(core._tolvek_code_page_number(i));
  }
  onmessage = (event) => {
    if (event.data.type !== 'convert') return;
    const run = event.data.run;
    try {
      const result = convert(event.data);
      if (!result.answer) {
        postMessage({...result, run});
        return;
      }
      postMessage({...result.answer, run}, result.transfer);
      if (result.zip) {
        const zip = result.zip();
        postMessage({type: 'zip', run, zip, size: zip.size});
      }
    } catch (error) {
      postMessage({type: 'failed', run,
                   message: `The conversion stopped: ${error && error.message || error}`});
    }
  };
  postMessage({type: 'ready', codePages});
}, (error) => {
  postMessage({type: 'failed',
               message: `The converter could not be loaded: ${error}`});
});
