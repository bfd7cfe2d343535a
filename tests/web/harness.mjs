// Shared by the page tests: serves the built page on 127.0.0.1, drives it in
// headless Chromium as a person would (choosing files, clicking options),
// and runs the native program for the bytes to compare with.
//
// Environment (set by CTest): TOLVEK_PAGE_DIR (the built page),
// TOLVEK_NODE_MODULES (where `npm ci` installed puppeteer-core),
// TOLVEK_CHROMIUM, TOLVEK_PROGRAM (the native program), TOLVEK_LISTINGS
// (the real listings, with expected/ beside them; may be absent).

import {spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(path.resolve(process.env.TOLVEK_NODE_MODULES, 'x.js'));
const puppeteer = require('puppeteer-core');

export const program = process.env.TOLVEK_PROGRAM;
export const listingsDir = process.env.TOLVEK_LISTINGS || '';
export const expectedDir = path.join(listingsDir, 'expected');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
};

// A static server over the page's folder, as any static host would be. A
// path in `holds` has its next answer held back until the test lets it go.
function serve(folder, holds) {
  const server = http.createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const hold = holds.get(name);
    if (hold) {
      holds.delete(name);
      hold.arrived();
      await hold.released;
    }
    const file = path.join(folder, name === '/' ? 'index.html' : name);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The page, freshly loaded, with what it asked for and what went wrong.
export class PageSession {
  // The page, loaded and ready.
  static async open() {
    const session = await PageSession.create();
    await session.load();
    return session;
  }

  // The server and the browser, with the page not yet loaded.
  static async create() {
    const session = new PageSession();
    const folder = path.resolve(process.env.TOLVEK_PAGE_DIR);
    session.holds = new Map();
    session.releases = [];
    session.server = await serve(folder, session.holds);
    session.origin = `http://127.0.0.1:${session.server.address().port}`;
    session.browser = await puppeteer.launch({
      executablePath: process.env.TOLVEK_CHROMIUM,
      headless: true,
      // Chromium's sandbox cannot run as root; anyone else keeps it.
      args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
             '--disable-gpu', '--no-first-run'],
    });
    session.page = await session.browser.newPage();
    session.requests = [];
    session.errors = [];
    const page = session.page;
    page.on('request', (request) => session.requests.push(request.url()));
    page.on('pageerror', (error) => session.errors.push(`page error: ${error}`));
    // The tab itself crashed (out of memory, say).
    page.on('error', (error) => session.errors.push(`page crashed: ${error}`));
    page.on('console', (entry) => {
      if (entry.type() === 'error') session.errors.push(`console: ${entry.text()}`);
    });
    page.on('requestfailed', (request) => {
      session.errors.push(`request failed: ${request.url()}`);
    });
    page.on('response', (response) => {
      if (response.status() >= 400) {
        session.errors.push(`HTTP ${response.status()}: ${response.url()}`);
      }
    });
    return session;
  }

  // Loads the page; waits for its converter to be ready unless told not to.
  async load({ready = true} = {}) {
    await this.page.goto(`${this.origin}/`);
    if (ready) await this.waitForState(['ready']);
  }

  // Holds back the server's next answer for `pathname` (such as
  // '/tolvek_web.js'). Returns {arrived, release}: `arrived` settles when
  // that request comes, and `release()` lets the answer go.
  hold(pathname) {
    const hold = {};
    const arrived = new Promise((resolve) => { hold.arrived = resolve; });
    hold.released = new Promise((resolve) => { hold.release = resolve; });
    this.holds.set(pathname, hold);
    this.releases.push(hold.release);
    return {arrived, release: hold.release};
  }

  async close() {
    for (const release of this.releases) release();
    await this.browser.close();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // Requests that went anywhere but the page's own origin.
  foreignRequests() {
    return this.requests.filter((url) =>
      !url.startsWith(`${this.origin}/`) && !url.startsWith(`blob:${this.origin}/`));
  }

  async state() {
    return this.page.evaluate(() => document.body.dataset.state);
  }

  async waitForState(states, timeout = 120000) {
    await this.page.waitForFunction(
      (wanted) => wanted.includes(document.body.dataset.state),
      {timeout, polling: 50}, states);
    return this.state();
  }

  // Sets the checkboxes, the code page, the layout and the column list as
  // given ({header, source, utf8, bom, codePage, layout, columns}) by
  // clicking, choosing and typing, as a person would.
  async setOptions(options) {
    for (const id of ['header', 'source', 'utf8', 'bom']) {
      if (options[id] === undefined) continue;
      const checked = await this.page.$eval(`#${id}`, (box) => box.checked);
      if (checked !== options[id]) await this.page.click(`#${id}`);
    }
    if (options.codePage !== undefined) {
      await this.page.select('#code-page', String(options.codePage));
    }
    if (options.layout !== undefined) await this.page.select('#layout', options.layout);
    if (options.columns !== undefined &&
        await this.page.$eval('#columns', (input) => input.value) !== options.columns) {
      await this.page.click('#columns', {clickCount: 3});
      await this.page.keyboard.press('Backspace');
      await this.page.type('#columns', options.columns);
      // The list takes effect when the field is left, as a typed value does.
      await this.page.keyboard.press('Tab');
    }
  }

  // Chooses the keyword file (null for none), then the listings, and waits
  // for the conversion that the choice starts to end. Returns the state it
  // ended in: done or failed.
  async convert(listings, keywords = null) {
    if (keywords) {
      await (await this.page.$('#keywords')).uploadFile(keywords);
    } else if (await this.page.$eval('#keywords', (input) => input.files.length > 0)) {
      await this.page.click('#no-keywords');
    }
    await this.page.$eval('#listings', (input) => { input.value = ''; });
    return this.afterChange(async () => {
      await (await this.page.$('#listings')).uploadFile(...listings);
    });
  }

  // Chooses the folder `folder`, and waits for the conversion that the choice
  // starts to end; returns the state it ended in.
  async convertFolder(folder) {
    await this.page.$eval('#folder', (input) => { input.value = ''; });
    return this.afterChange(async () => {
      await (await this.page.$('#folder')).uploadFile(folder);
    });
  }

  // Does `change` (which must start a conversion) and waits for that
  // conversion to end; returns the state it ended in: done or failed.
  async afterChange(change) {
    const before = await this.page.evaluate(() => Number(document.body.dataset.run || 0));
    await change();
    await this.page.waitForFunction(
      (run) => Number(document.body.dataset.run || 0) > run &&
               ['done', 'failed'].includes(document.body.dataset.state),
      {timeout: 120000, polling: 50}, before);
    return this.state();
  }

  // The download link's name and the bytes behind it; `#download-zip` for
  // the zip, once it is there.
  async download(selector = '#download') {
    if (selector !== '#download') {
      await this.page.waitForFunction((s) => document.querySelector(s).hasAttribute('href'),
                                      {timeout: 120000, polling: 50}, selector);
    }
    const link = await this.page.$eval(selector, (a) => ({
      href: a.getAttribute('href'), name: a.getAttribute('download'), hidden: a.hidden,
    }));
    const base64 = await this.page.evaluate(async (href) => {
      const bytes = new Uint8Array(await (await fetch(href)).arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      return btoa(binary);
    }, link.href);
    return {...link, bytes: Buffer.from(base64, 'base64')};
  }

  // The table of counts, one object per listing.
  async stats() {
    return this.page.$$eval('#stats tbody tr', (rows) => rows.map((row) => {
      const cells = Array.from(row.cells, (cell) => cell.textContent);
      const [name, lines, entries, joined, blank, dropped] = cells;
      return {name, lines: +lines, entries: +entries, joined: +joined,
              blank: +blank, dropped: +dropped};
    }));
  }

  // The dropped lines as shown, [{listing, line, text}], of the listings
  // not hidden.
  async dropped() {
    return this.page.$$eval('#dropped-list tbody:not([hidden])', (groups) => groups.flatMap(
      (group) => Array.from(group.rows).slice(1).map((row) => ({
        listing: group.rows[0].textContent.replace(/: the first .*$/, ''),
        line: Number(row.cells[0].textContent),
        text: row.cells[1].textContent,
      }))));
  }

  // The headings of each listing's dropped lines.
  async droppedHeadings() {
    return this.page.$$eval('#dropped-list tr.group', (rows) =>
      rows.map((row) => row.textContent));
  }

  // The table's headings, then the rows in the DOM, each as its cells' text.
  async previewRows() {
    return this.page.$$eval('#preview thead tr, #preview tbody tr:not(.spacer)', (rows) =>
      rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
  }

  // The rows the table shows now, in view or just out of it, without the
  // headings.
  async tableRows() {
    return (await this.previewRows()).slice(1);
  }

  // The row count the filters leave, as #row-count says it ("3 of 10 rows").
  async rowCount() {
    const text = await this.page.$eval('#row-count', (p) => p.textContent);
    const numbers = text.match(/[\d,]+/g).map((n) => Number(n.replace(/,/g, '')));
    return {shown: numbers[0], total: numbers.at(-1)};
  }

  async messages() {
    return this.page.$$eval('#message p', (items) =>
      items.map((item) => item.textContent));
  }
}

// Runs the native program; returns {status, stdout, stderr} as Buffers.
export function runProgram(args, {cwd, input} = {}) {
  const folder = cwd || fs.mkdtempSync(path.join(os.tmpdir(), 'tolvek-web-'));
  // No tolvek.key can be found on an empty PATH and in an empty folder.
  const result = spawnSync(program, args, {
    cwd: folder, input, env: {PATH: folder}, maxBuffer: 1 << 30,
  });
  if (!cwd) fs.rmSync(folder, {recursive: true, force: true});
  if (result.error) throw result.error;
  return {status: result.status, stdout: result.stdout, stderr: result.stderr};
}

// The output of the native program's plain run (no arguments) over
// `listing`, with `keywords` as tolvek.key in its folder when given.
export function plainRun(listing, keywords = null) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvek-web-'));
  if (keywords) fs.copyFileSync(keywords, path.join(folder, 'tolvek.key'));
  try {
    return runProgram([], {cwd: folder, input: fs.readFileSync(listing)}).stdout;
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

// The counts the native program's --stats gives for `listing`.
export function nativeCounts(listing) {
  const result = runProgram(['--no-keywords', '--stats', listing]);
  const match = result.stderr.toString('latin1').match(
    /: (\d+) lines: (\d+) entries, (\d+) joined, (\d+) blank, (\d+) dropped\n$/);
  if (result.status !== 0 || !match) throw new Error(`--stats gave ${result.stderr}`);
  const [lines, entries, joined, blank, dropped] = match.slice(1).map(Number);
  return {lines, entries, joined, blank, dropped};
}

// `iconv -f CP<codePage> -t UTF-8` of `bytes`.
export function iconv(bytes, codePage) {
  const result = spawnSync('iconv', ['-f', `CP${codePage}`, '-t', 'UTF-8'],
                           {input: bytes, maxBuffer: 1 << 30});
  if (result.status !== 0) throw new Error(`iconv: ${result.stderr}`);
  return result.stdout;
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// The real listings, [{name, path}], or [] when they are not there.
export function realListings() {
  if (!listingsDir || !fs.existsSync(expectedDir)) return [];
  return fs.readdirSync(listingsDir)
    .filter((name) => fs.existsSync(path.join(expectedDir, `${name}.csv`)))
    .sort()
    .map((name) => ({name, path: path.join(listingsDir, name)}));
}

// A folder for files a test writes, removed with `cleanup()`.
export function scratch() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvek-web-'));
  return {
    folder,
    write(name, bytes) {
      const file = path.join(folder, name);
      fs.mkdirSync(path.dirname(file), {recursive: true});
      fs.writeFileSync(file, bytes);
      return file;
    },
    cleanup() { fs.rmSync(folder, {recursive: true, force: true}); },
  };
}

// Fails with the first line that differs, not with megabytes of bytes.
export function assertSameBytes(actual, expected, what = 'the download') {
  if (Buffer.compare(actual, expected) === 0) return;
  const a = actual.toString('latin1').split('\n');
  const e = expected.toString('latin1').split('\n');
  let line = 0;
  while (line < a.length && line < e.length && a[line] === e[line]) line += 1;
  throw new Error(`${what}: ${actual.length} bytes against ${expected.length}; ` +
                  `line ${line + 1} differs:\n  got      ${JSON.stringify(a[line])}\n` +
                  `  expected ${JSON.stringify(e[line])}`);
}

// Every request stayed on the page's origin, and nothing went wrong. The
// module's own requests must be among those seen, or the check saw nothing.
export function assertCleanSession(session) {
  const seen = session.requests.map((url) => new URL(url).pathname);
  for (const file of ['/', '/page.js', '/grid.js', '/worker.js', '/fflate.js', '/tolvek_web.js',
                      '/tolvek_web.wasm']) {
    if (!seen.includes(file)) throw new Error(`no request for ${file} was seen`);
  }
  const foreign = session.foreignRequests();
  if (foreign.length > 0) throw new Error(`requests off the origin: ${foreign.join(', ')}`);
  if (session.errors.length > 0) throw new Error(session.errors.join('\n'));
}
