// The conversion, off the page's thread: runs the converter's core
// (tolvek_web.wasm) over the chosen files and posts the CSV back as a Blob.
//
// Messages in:  {type: 'convert', run, listings: [File], keywords: File | null,
//                options: {header, source, utf8, codePage, bom}}
// Messages out: {type: 'ready', codePages: [437, ...]}
//               {type: 'progress', done, total}       (bytes read so far)
//               {type: 'done', run, csv: Blob, size, listings: [...], preview,
//                keywordError}
//               {type: 'failed', run, message}        (no run: the load failed)
//
// `run` is the request's own, given back with its answer.
'use strict';

importScripts('tolvek_web.js');

// Lines kept for the list of dropped lines, in all the listings of a run
// together: the first ones, in order. The counts still cover them all.
const DROPPED_KEPT = 2000;
// Output bytes kept for the preview table.
const PREVIEW_BYTES = 256 * 1024;
// Bytes read from a file at a time.
const READ_BLOCK = 8 * 1024 * 1024;

const RUN_HEADER = 1;
const RUN_SOURCE = 2;
const RUN_UTF8 = 4;
const RUN_BOM = 8;
const RUN_AUTO_LAYOUT = 16;
const READ_FAILED = 1;

let module = null;
// Per code page: the text of each of its 256 bytes.
const decoders = new Map();

function codePage(number) {
  let page = decoders.get(number);
  if (!page) {
    const out = module._malloc(4);
    const chars = [];
    const utf8 = new TextDecoder('utf-8');
    for (let byte = 0; byte < 256; byte += 1) {
      const length = module._tolvek_code_page_utf8(number, byte, out);
      const text = utf8.decode(module.HEAPU8.slice(out, out + length));
      chars.push(text);
    }
    module._free(out);
    page = {chars};
    decoders.set(number, page);
  }
  return page;
}

// Listing bytes as text, through the listing's code page.
function decode(bytes, number) {
  const {chars} = codePage(number);
  let text = '';
  for (const byte of bytes) text += chars[byte];
  return text;
}

function withBytes(bytes, action) {
  const pointer = module._malloc(Math.max(bytes.length, 1));
  module.HEAPU8.set(bytes, pointer);
  try {
    return action(pointer, bytes.length);
  } finally {
    module._free(pointer);
  }
}

function readWhole(file) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
}

function convert({listings, keywords, options}) {
  const total = listings.reduce((sum, file) => sum + file.size, 0);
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
              listings: [], csv: null, preview: null};
    }
  }

  const chunks = [];
  const previewChunks = [];
  let previewSize = 0;
  let outputSize = 0;
  module.writeOutput = (pointer, size) => {
    const chunk = module.HEAPU8.slice(pointer, pointer + size);
    chunks.push(chunk);
    outputSize += size;
    if (previewSize < PREVIEW_BYTES) {
      previewChunks.push(chunk.subarray(0, PREVIEW_BYTES - previewSize));
      previewSize += previewChunks[previewChunks.length - 1].length;
    }
    return 1;
  };

  const flags = (options.header ? RUN_HEADER : 0) |
                (options.source ? RUN_SOURCE : 0) |
                (options.utf8 ? RUN_UTF8 : 0) | (options.bom ? RUN_BOM : 0) |
                (options.autoLayout ? RUN_AUTO_LAYOUT : 0);
  const begun = withBytes(keywordBytes, (pointer, size) =>
    module._tolvek_begin_run(pointer, size, options.codePage, flags));
  if (begun !== 0) {
    return {type: 'failed',
            message: begun === 1 ? `Code page ${options.codePage} is not known.`
                                 : 'The output could not be written.'};
  }

  const results = [];
  let droppedKept = 0;
  for (const file of listings) {
    const listing = {name: file.name, size: file.size, counts: null,
                     readError: null, dropped: []};
    // Read from the file in large blocks, handed to the core in the amounts
    // it asks for: each read of the file costs far more than its size.
    let position = 0;
    let block = new Uint8Array(0);
    let used = 0;
    module.readListing = (pointer, capacity) => {
      if (used === block.length) {
        if (position >= file.size) return 0;
        const end = Math.min(file.size, position + READ_BLOCK);
        try {
          block = readWhole(file.slice(position, end));
        } catch (error) {
          listing.readError = error.name || String(error);
          return -1;
        }
        used = 0;
        if (block.length === 0) return 0;
        position += block.length;
      }
      const count = Math.min(capacity, block.length - used);
      module.HEAPU8.set(block.subarray(used, used + count), pointer);
      used += count;
      done += count;
      report(false);
      return count;
    };
    module.droppedLine = (line, pointer, size) => {
      if (droppedKept >= DROPPED_KEPT) return 0;
      const text = decode(module.HEAPU8.subarray(pointer, pointer + size),
                          options.codePage);
      listing.dropped.push({line, text});
      droppedKept += 1;
      return droppedKept < DROPPED_KEPT ? 1 : 0;
    };
    // The source field takes the name's bytes as they are: in UTF-8, as the
    // command line takes a UTF-8 file name.
    const name = new TextEncoder().encode(file.name);
    const status = withBytes(name, (pointer, size) =>
      module._tolvek_convert(pointer, size));
    const counts = new Float64Array(module.HEAPU8.buffer,
                                    module._tolvek_counts(), 5);
    listing.counts = {lines: counts[0], entries: counts[1], joined: counts[2],
                      blank: counts[3], dropped: counts[4]};
    if ((status & READ_FAILED) !== 0 && !listing.readError) {
      listing.readError = 'NotReadableError';
    }
    // The rest of an unreadable listing still counts as handled.
    done += file.size - (position - (block.length - used));
    results.push(listing);
  }
  module._tolvek_end_run();
  report(true);

  const type = options.utf8 ? 'text/csv;charset=utf-8' : 'text/csv';
  const preview = new Uint8Array(previewSize);
  let offset = 0;
  for (const chunk of previewChunks) {
    preview.set(chunk, offset);
    offset += chunk.length;
  }
  const previewText = options.utf8 ? new TextDecoder('utf-8').decode(preview)
                                   : decode(preview, options.codePage);
  return {type: 'done', csv: new Blob(chunks, {type}), size: outputSize,
          listings: results, preview: previewText, keywordError: null};
}

createTolvekModule().then((instance) => {
  module = instance;
  const codePages = [];
  const count = module._tolvek_code_page_count();
  for (let i = 0; i < count; i += 1) {
    codePages.push(module._tolvek_code_page_number(i));
  }
  onmessage = (event) => {
    if (event.data.type !== 'convert') return;
    const run = event.data.run;
    try {
      postMessage({...convert(event.data), run});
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
