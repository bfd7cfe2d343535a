// The table of rows: sorting and filtering, checked on the rows it shows;
// long fields shown whole on hover and focus; the keyboard; and a result of
// 700,000 rows, scrolled to its middle and its end with only a few rows in
// the DOM.

import assert from 'node:assert/strict';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {
  PageSession, assertCleanSession, nativeCounts, runProgram, scratch,
} from './harness.mjs';

// Two small listings whose names, descriptions and categories sort
// differently: by number within a name (FILE9 before FILE10), whatever the
// case, and with ties kept in the listings' order.
const FIRST = [
  'ZETA.ZIP      Game of skill for two',
  'alpha.zip     Disk utility, fast',
  'FILE10.ZIP    Game editor',
  'FILE9.ZIP     Text viewer',
].join('\r\n');
const SECOND = [
  'BETA.ARJ      Disk cache',
  'GAMMA.ZIP     Puzzle with 99 levels',
].join('\n');
const KEYWORDS = 'GAME\nDISK\n';

const names = (rows) => rows.map((row) => row[0]);

describe('the table', () => {
  let session;
  let files;
  let listings;
  before(async () => {
    session = await PageSession.open();
    files = scratch();
    listings = [files.write('first.bbs', `${FIRST}\r\n`), files.write('second.bbs', `${SECOND}\n`)];
    await session.setOptions({utf8: true, header: true, source: false});
    assert.equal(await session.convert(listings, files.write('tolvek.key', KEYWORDS)), 'done');
  });
  after(async () => {
    if (session) await session.close();
    if (files) files.cleanup();
  });

  const sortBy = async (column) => session.page.click(`table#preview th[data-column=${column}]`);
  const ariaSort = () => session.page.$$eval('table#preview th[data-column]', (cells) =>
    Object.fromEntries(cells.filter((th) => th.hasAttribute('aria-sort'))
      .map((th) => [th.dataset.column, th.getAttribute('aria-sort')])));

  test('shows every row of every listing, in the listings\' order', async () => {
    assert.deepEqual(await session.previewRows(), [
      ['Name', 'Description', 'Category'],
      ['ZETA.ZIP', 'Game of skill for two', 'GAME'],
      ['alpha.zip', 'Disk utility, fast', 'DISK'],
      ['FILE10.ZIP', 'Game editor', 'GAME'],
      ['FILE9.ZIP', 'Text viewer', '?'],
      ['BETA.ARJ', 'Disk cache', 'DISK'],
      ['GAMMA.ZIP', 'Puzzle with 99 levels', '?'],
    ]);
    assert.deepEqual(await session.rowCount(), {shown: 6, total: 6});
  });

  const sorts = [
    {column: 'name', clicks: 1, sort: 'ascending',
     rows: ['alpha.zip', 'BETA.ARJ', 'FILE9.ZIP', 'FILE10.ZIP', 'GAMMA.ZIP', 'ZETA.ZIP']},
    {column: 'name', clicks: 2, sort: 'descending',
     rows: ['ZETA.ZIP', 'GAMMA.ZIP', 'FILE10.ZIP', 'FILE9.ZIP', 'BETA.ARJ', 'alpha.zip']},
    {column: 'name', clicks: 3, sort: null,
     rows: ['ZETA.ZIP', 'alpha.zip', 'FILE10.ZIP', 'FILE9.ZIP', 'BETA.ARJ', 'GAMMA.ZIP']},
    // Equal categories keep the listings' order, both ways round.
    {column: 'category', clicks: 1, sort: 'ascending',
     rows: ['FILE9.ZIP', 'GAMMA.ZIP', 'alpha.zip', 'BETA.ARJ', 'ZETA.ZIP', 'FILE10.ZIP']},
    {column: 'category', clicks: 2, sort: 'descending',
     rows: ['ZETA.ZIP', 'FILE10.ZIP', 'alpha.zip', 'BETA.ARJ', 'FILE9.ZIP', 'GAMMA.ZIP']},
    {column: 'description', clicks: 1, sort: 'ascending',
     rows: ['BETA.ARJ', 'alpha.zip', 'FILE10.ZIP', 'ZETA.ZIP', 'GAMMA.ZIP', 'FILE9.ZIP']},
  ];
  for (const {column, clicks, sort, rows} of sorts) {
    test(`${clicks} click${clicks > 1 ? 's' : ''} on ${column}: ${sort || 'unsorted'}`, async () => {
      for (let i = 0; i < clicks; i += 1) await sortBy(column);
      assert.deepEqual(names(await session.tableRows()), rows);
      assert.deepEqual(await ariaSort(), sort ? {[column]: sort} : {});
      // Back to the listings' order for the next case.
      for (let i = clicks; i % 3 !== 0; i += 1) await sortBy(column);
      assert.deepEqual(await ariaSort(), {});
    });
  }

  test('a sort on another column replaces the one before', async () => {
    await sortBy('name');
    await sortBy('category');
    assert.deepEqual(await ariaSort(), {category: 'ascending'});
    await sortBy('category');
    await sortBy('category');
  });

  // Each filter alone, and together with a sort.
  const filters = [
    {what: 'text, in any case, in any column', text: 'game',
     rows: ['ZETA.ZIP', 'FILE10.ZIP']},
    {what: 'text in a name', text: 'ALPHA', rows: ['alpha.zip']},
    {what: 'text in a category', text: '?', rows: ['FILE9.ZIP', 'GAMMA.ZIP']},
    {what: 'text that no row has', text: 'nothing like it', rows: []},
    {what: 'a category', category: 'DISK', rows: ['alpha.zip', 'BETA.ARJ']},
    {what: 'a listing', listing: 'second.bbs', rows: ['BETA.ARJ', 'GAMMA.ZIP']},
    {what: 'text and a listing', text: 'disk', listing: 'first.bbs', rows: ['alpha.zip']},
    {what: 'a category, sorted by name', category: 'GAME', sort: 'name',
     rows: ['FILE10.ZIP', 'ZETA.ZIP']},
  ];
  for (const {what, text, category, listing, sort, rows} of filters) {
    test(`filter by ${what}`, async () => {
      const page = session.page;
      if (text) {
        await page.type('#filter', text);
        await page.keyboard.press('Enter');
      }
      if (category) {
        const value = await page.$$eval('#category-filter option', (options, name) =>
          options.find((option) => option.textContent.startsWith(`${name} (`)).value, category);
        await page.select('#category-filter', value);
      }
      if (listing) {
        const value = await page.$$eval('#listing-filter option', (options, name) =>
          options.find((option) => option.textContent.startsWith(`${name} (`)).value, listing);
        await page.select('#listing-filter', value);
      }
      if (sort) await sortBy(sort);
      await page.waitForFunction((count) => document.querySelectorAll(
        '#preview tbody tr:not(.spacer)').length === count, {timeout: 10000}, rows.length);
      assert.deepEqual(names(await session.tableRows()), rows);
      assert.deepEqual(await session.rowCount(), {shown: rows.length, total: 6});

      await page.$eval('#filter', (input) => {
        input.value = '';
        input.dispatchEvent(new Event('change'));
      });
      await page.select('#category-filter', '');
      await page.select('#listing-filter', '');
      if (sort) for (let i = 0; i < 2; i += 1) await sortBy(sort);
      assert.deepEqual(await session.rowCount(), {shown: 6, total: 6});
    });
  }

  test('a bar of the chart filters by its category', async () => {
    await session.page.$$eval('#chart button[data-category]', (buttons) =>
      buttons.find((button) => button.textContent === 'DISK').click());
    assert.deepEqual(names(await session.tableRows()), ['alpha.zip', 'BETA.ARJ']);
    await session.page.select('#category-filter', '');
  });

  test('the arrow keys move the focus from cell to cell, Ctrl+End to the last', async () => {
    const page = session.page;
    await page.click('#preview tbody tr[aria-rowindex="2"] td.name');
    const focused = () => page.evaluate(() => [
      document.activeElement.closest('tr').getAttribute('aria-rowindex'),
      document.activeElement.className]);
    assert.deepEqual(await focused(), ['2', 'name']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await focused(), ['3', 'description']);
    await page.keyboard.down('Control');
    await page.keyboard.press('End');
    await page.keyboard.up('Control');
    assert.deepEqual(await focused(), ['7', 'category']);
  });

  test('a long field shows whole on hover and on focus', async () => {
    const description = `A description ${'that goes on and on '.repeat(12)}to its end`;
    const listing = files.write('long.bbs', `LONG.ZIP  ${description}\r\n`);
    assert.equal(await session.convert([listing]), 'done');
    const cell = 'table#preview tbody tr:not(.spacer) td.description';
    const shown = () => session.page.$eval(cell, (td) => {
      const inner = td.querySelector('.cell');
      return {title: td.title, text: inner.textContent,
              cut: inner.scrollWidth > inner.clientWidth + 1 ||
                   inner.scrollHeight > inner.clientHeight + 1};
    });
    const before = await shown();
    assert.equal(before.title, description);
    assert.equal(before.cut, true, 'the description does not fit its cell');
    await session.page.focus(cell);
    assert.deepEqual(await shown(), {title: description, text: description, cut: false});
  });

  test('the chart shows the entries of each category and the kinds of each listing\'s lines',
       async () => {
    const examples = path.resolve(process.env.TOLVEK_FIXTURES, '../../examples');
    const listing = path.join(examples, 'sample.bbs');
    assert.equal(await session.convert([listing], path.join(examples, 'tolvek.key')), 'done');
    const csv = runProgram(['--keywords', path.join(examples, 'tolvek.key'), listing]).stdout
      .toString('latin1').split('\n').slice(0, -1);
    const perCategory = {};
    for (const line of csv) {
      const category = line.slice(1, -1).split('","').at(-1);
      perCategory[category] = (perCategory[category] || 0) + 1;
    }
    const bars = await session.page.$$eval('#chart .categories li', (items) => items.map(
      (item) => [item.querySelector('.label').textContent,
                 Number(item.querySelector('.value').textContent)]));
    assert.deepEqual(Object.fromEntries(bars), perCategory);
    // Largest first.
    assert.deepEqual(bars.map(([, count]) => count),
                     bars.map(([, count]) => count).sort((a, b) => b - a));
    const counts = nativeCounts(listing);
    const shares = await session.page.$$eval('#chart .shares li .part', (parts) =>
      Object.fromEntries(parts.map((part) => [part.dataset.kind, part.style.width])));
    const share = (kind) => `${((100 * counts[kind]) / counts.lines).toFixed(1)}%`;
    assert.deepEqual(shares, {entries: share('entries'), joined: share('joined'),
                              blank: share('blank'), dropped: share('dropped')});
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});

describe('700,000 rows', () => {
  const ROWS = 700000;
  let session;
  let files;
  let lines;
  before(async () => {
    files = scratch();
    const text = [];
    for (let i = 1; i <= ROWS; i += 1) {
      text.push(`F${String(i).padStart(6, '0')}.ZIP  ${i % 7 === 0 ? 'Game' : 'Tool'} number ${i}`);
    }
    const listing = files.write('big.bbs', `${text.join('\n')}\n`);
    lines = runProgram(['--no-keywords', listing]).stdout.toString('latin1').split('\n');
    lines.pop();
    assert.equal(lines.length, ROWS);
    session = await PageSession.open();
    await session.setOptions({utf8: false, header: false, source: false});
    assert.equal(await session.convert([listing]), 'done');
  });
  after(async () => {
    if (session) await session.close();
    if (files) files.cleanup();
  });

  const fields = (line) => line.slice(1, -1).split('","');
  const domRows = () => session.page.$$eval('#preview tbody tr', (rows) => rows.length);
  // Scrolls the table to `fraction` of its height and waits for the row at
  // the top of the view, just below the headings (which stay in place), to
  // be drawn; returns the rows drawn.
  async function scrollTo(fraction) {
    await session.page.$eval('#grid', (grid, f) => {
      grid.scrollIntoView();
      grid.scrollTop = f * (grid.scrollHeight - grid.clientHeight);
    }, fraction);
    await session.page.waitForFunction(() => {
      const grid = document.getElementById('grid');
      const head = grid.querySelector('thead th').getBoundingClientRect();
      const row = document.elementFromPoint(head.left + 5, head.bottom + 5);
      return row && row.closest('tr[aria-rowindex]');
    }, {timeout: 10000});
    return session.page.evaluate(() => {
      const grid = document.getElementById('grid');
      const head = grid.querySelector('thead th').getBoundingClientRect();
      const top = document.elementFromPoint(head.left + 5, head.bottom + 5).closest('tr');
      return {top: Number(top.getAttribute('aria-rowindex')) - 2,
              rows: Array.from(document.querySelectorAll('#preview tbody tr[aria-rowindex]'),
                               (row) => ({index: Number(row.getAttribute('aria-rowindex')) - 2,
                                          cells: Array.from(row.cells, (c) => c.textContent)}))};
    });
  }

  test('all are counted, and a few are in the DOM', async () => {
    assert.deepEqual(await session.rowCount(), {shown: ROWS, total: ROWS});
    assert.equal(await session.page.$eval('#preview', (t) => t.getAttribute('aria-rowcount')),
                 String(ROWS + 1));
    assert.ok(await domRows() < 100, `${await domRows()} rows in the DOM`);
  });

  for (const fraction of [0.5, 0.999, 1]) {
    test(`scrolled to ${fraction * 100}% of the way, it shows the rows that lie there`,
         async () => {
      const {top, rows} = await scrollTo(fraction);
      const expected = Math.round(fraction * ROWS);
      assert.ok(Math.abs(top - expected) < 100 || (fraction === 1 && top > ROWS - 50),
                `row ${top} at the top`);
      for (const {index, cells} of rows) assert.deepEqual(cells, fields(lines[index]));
      // Consecutive rows, the last one among them at the end.
      rows.forEach((row, i) => assert.equal(row.index, rows[0].index + i));
      if (fraction === 1) assert.equal(rows.at(-1).index, ROWS - 1);
      assert.ok(await domRows() < 100, `${await domRows()} rows in the DOM`);
    });
  }

  test('a filter over all of them finds the one row', async () => {
    await session.page.type('#filter', 'number 699999');
    await session.page.keyboard.press('Enter');
    await session.page.waitForFunction(() =>
      document.getElementById('row-count').textContent.startsWith('1 of'), {timeout: 60000});
    assert.deepEqual(await session.tableRows(), [fields(lines[699998])]);
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});
