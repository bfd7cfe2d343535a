// What a person sees: no download before a conversion; the code pages by
// number and name; the page opened from the disk; and the page at phone
// width and on a wide screen, photographed into TOLVEK_SCREENSHOTS when it
// is set, with nothing running off the screen and the rows scrolling inside
// their table.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {PageSession, assertCleanSession, assertSameBytes, runProgram, scratch} from './harness.mjs';

const examples = path.resolve(process.env.TOLVEK_FIXTURES, '../../examples');
const screenshots = process.env.TOLVEK_SCREENSHOTS;

// Which of `selectors` the page shows (rendered, not hidden by a style).
const visible = (page, selectors) => page.evaluate((list) => list.filter((selector) =>
  Array.from(document.querySelectorAll(selector)).some((node) => node.checkVisibility())),
selectors);

describe('the page', () => {
  let session;
  let files;
  before(async () => {
    session = await PageSession.open();
    files = scratch();
  });
  after(async () => {
    if (session) await session.close();
    if (files) files.cleanup();
  });

  const results = ['#download', '#download-zip', '#rows', '#chart', '#stats table',
                   '#dropped'];

  test('shows no download, no table and no chart before a conversion, nor after a '
       + 'choice of nothing', async () => {
    assert.equal(await session.state(), 'ready');
    assert.deepEqual(await visible(session.page, results), []);
    assert.equal(await session.convert([path.join(examples, 'sample.bbs')]), 'done');
    assert.deepEqual(await visible(session.page, results),
                     ['#download', '#rows', '#chart', '#stats table', '#dropped']);
    // A file dialog cancelled: nothing chosen.
    await session.page.$eval('#listings', (input) => {
      input.value = '';
      input.dispatchEvent(new Event('change'));
    });
    await session.waitForState(['ready']);
    assert.deepEqual(await visible(session.page, results), []);
  });

  test('offers every DOS code page by number and name, 857, 858 and 869 among them, '
       + 'and UTF-8',
       async () => {
    const options = await session.page.$$eval('#code-page option', (list) =>
      list.map((option) => [Number(option.value), option.textContent]));
    // UTF-8 comes last, for listings that are in UTF-8 already.
    assert.deepEqual(options.pop(), [65001, 'UTF-8 (listings in UTF-8 already)']);
    const numbers = options.map(([number]) => number);
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b));
    for (const [number, text] of options) {
      assert.match(text, new RegExp(`^${number} \\([A-Z][^()]+\\)$`));
    }
    const named = Object.fromEntries(options);
    assert.equal(named[857], '857 (Turkish)');
    assert.equal(named[858], '858 (Western European with the euro)');
    assert.match(named[869], /^869 \(Greek/);
    // The bytes that the Turkish and the Greek pages leave undefined are
    // converted as the command line converts them.
    const every = [...Array(256).keys()].filter((b) => b >= 0x20 && b !== 0x22 && b !== 0x7f);
    const listing = files.write('every.bbs', Buffer.concat([
      Buffer.from('EVERY.ZIP  '), Buffer.from(every), Buffer.from('\r\n')]));
    for (const codePage of [857, 869]) {
      await session.setOptions({utf8: true, codePage, header: false, source: false});
      assert.equal(await session.convert([listing]), 'done');
      const {bytes} = await session.download();
      assertSameBytes(bytes, runProgram(['--no-keywords', `--code-page=${codePage}`,
                                         listing]).stdout, `code page ${codePage}`);
      assert.ok(bytes.toString('utf8').includes('\ufffd'));
    }
    await session.setOptions({codePage: 437});
    await session.waitForState(['done']);
  });

  // Listings whose long names, long descriptions and many rows pushed the
  // page sideways, squeezed the description and made the page tall.
  const longName = 'the files of the archive of the year 1994, volume one.bbs';
  function archive() {
    const lines = [];
    for (let i = 1; i <= 300; i += 1) {
      const description = i % 4 === 0
        ? `Disk tools ${'with a description that goes on and on '.repeat(6)}to ${i}`
        : `Game number ${i}`;
      lines.push(`FILE${String(i).padStart(4, '0')}.ZIP  ${description}`);
    }
    return [files.write(longName, `${lines.join('\r\n')}\r\n`),
            files.write('short.bbs', `${lines.slice(0, 30).join('\r\n')}\r\n`)];
  }

  for (const width of [360, 1400]) {
    test(`at ${width} pixels nothing runs off the screen, and the rows scroll in their table`,
         async () => {
      const page = session.page;
      await page.setViewport({width, height: 900});
      await session.setOptions({utf8: true, header: true, source: true});
      assert.equal(await session.convert(archive(), path.join(examples, 'tolvek.key')),
                   'done');
      await page.waitForFunction(() => document.getElementById('download-zip').checkVisibility(),
                                 {timeout: 60000});
      if (screenshots) {
        fs.mkdirSync(screenshots, {recursive: true});
        await page.screenshot({path: path.join(screenshots, `page-${width}.png`),
                               fullPage: true});
      }
      const layout = await page.evaluate(() => {
        document.getElementById('grid').scrollIntoView({block: 'center'});
        const shown = Array.from(document.querySelectorAll('body *'))
          .filter((node) => node.checkVisibility());
        // Each element against the box that clips it: its nearest ancestor
        // that scrolls or hides what overflows, else the window.
        const clipOf = (node) => {
          for (let up = node.parentElement; up && up !== document.body; up = up.parentElement) {
            if (getComputedStyle(up).overflowX !== 'visible') return up;
          }
          return null;
        };
        const outside = [];
        for (const node of shown) {
          const box = node.getBoundingClientRect();
          if (box.width === 0 || box.height === 0) continue;
          const clip = clipOf(node);
          const right = clip ? clip.getBoundingClientRect().right : window.innerWidth;
          const left = clip ? clip.getBoundingClientRect().left : 0;
          if (!clip && (box.right > right + 1 || box.left < left - 1)) {
            outside.push(`${node.tagName.toLowerCase()}#${node.id}.${node.className}`);
          }
        }
        const sideways = shown.filter((node) => ['auto', 'scroll'].includes(
          getComputedStyle(node).overflowX) && node.scrollWidth > node.clientWidth + 1)
          .map((node) => `${node.tagName.toLowerCase()}#${node.id}.${node.className}`);
        const grid = document.getElementById('grid');
        const gridBox = grid.getBoundingClientRect();
        const headings = Array.from(document.querySelectorAll('#preview thead th'),
                                    (th) => th.dataset.column);
        // The cells of the first rows in view, each with its box.
        const rows = Array.from(document.querySelectorAll('#preview tbody tr[aria-rowindex]'))
          .filter((row) => {
            const box = row.getBoundingClientRect();
            return box.bottom > gridBox.top && box.top < gridBox.bottom;
          }).slice(0, 4).map((row) => Object.fromEntries(Array.from(row.cells, (cell) => {
            const box = cell.getBoundingClientRect();
            return [cell.className, {left: box.left, right: box.right, width: box.width,
                                     text: cell.textContent}];
          })));
        // The rows fill the table down to its bottom.
        const bottom = document.elementFromPoint(gridBox.left + 5, gridBox.bottom - 5);
        return {
          filled: Boolean(bottom && bottom.closest('#preview tr[aria-rowindex]')),
          pageWidth: document.documentElement.scrollWidth, outside, sideways, headings,
          grid: {left: gridBox.left, right: gridBox.right, height: gridBox.height,
                 scrolls: grid.scrollHeight > grid.clientHeight},
          rows,
          downloads: Array.from(document.querySelectorAll('.downloads a'), (a) => {
            const box = a.getBoundingClientRect();
            return {left: box.left, right: box.right};
          }),
        };
      });
      assert.ok(layout.pageWidth <= width, `the page is ${layout.pageWidth} pixels wide`);
      assert.deepEqual(layout.outside, [], 'elements off the screen');
      assert.deepEqual(layout.sideways, [], 'boxes that scroll sideways');
      for (const link of layout.downloads) {
        assert.ok(link.left >= 0 && link.right <= width, JSON.stringify(link));
      }
      // All the rows are in the one table, which scrolls within the window.
      assert.ok(layout.grid.scrolls, 'the table does not scroll');
      assert.ok(layout.grid.height <= 900, `the table is ${layout.grid.height} pixels tall`);
      assert.ok(layout.filled, 'the table is empty at its bottom');
      assert.deepEqual(layout.headings, ['source', 'name', 'description', 'category']);
      assert.ok(layout.rows.length >= 2, `${layout.rows.length} rows in view`);
      for (const row of layout.rows) {
        for (const column of layout.headings) {
          const cell = row[column];
          assert.ok(cell.width > 0 && cell.left >= layout.grid.left - 1 &&
                    cell.right <= layout.grid.right + 1,
                    `${column} ${JSON.stringify(cell)} outside the table`);
        }
        // The description has room for more than a few characters.
        const room = width < 600 ? 0.8 : 0.35;
        assert.ok(row.description.width >= room * (layout.grid.right - layout.grid.left),
                  `the description is ${row.description.width} pixels wide`);
      }
    });
  }

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});

describe('the page opened from the disk', () => {
  let session;
  before(async () => {
    session = await PageSession.create();
  });
  after(async () => {
    if (session) await session.close();
  });

  test('says how to open it, with no controls that cannot work', async () => {
    const index = path.join(path.resolve(process.env.TOLVEK_PAGE_DIR), 'index.html');
    await session.page.goto(`file://${index}`);
    assert.equal(await session.waitForState(['failed']), 'failed');
    const messages = await session.messages();
    assert.ok(messages.some((text) => /web server.*python3 -m http\.server/.test(text)),
              messages.join('\n'));
    assert.deepEqual(await visible(session.page, ['select', 'input', 'button', 'a[href]']),
                     []);
    assert.deepEqual(session.errors, []);
  });
});
