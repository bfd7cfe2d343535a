// Many listings at once, generated here, made of lines that are all dropped:
// the list of dropped lines keeps 2,000 of the whole run, the first ones of
// each listing, each taking an equal share of what the listings before it
// left; the counts cover every line, and the page stays the same size however
// many listings there are.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {PageSession, assertCleanSession, nativeCounts, scratch} from './harness.mjs';

// Lines no rule takes for an entry, each told apart by its number.
const junk = (listing, line) => `-- junk ${line} of listing ${listing} --`;

function writeJunk(files, name, listing, lines) {
  const text = [];
  for (let line = 1; line <= lines; line += 1) text.push(junk(listing, line));
  return files.write(name, `${text.join('\n')}\n`);
}

const number = (count) => count.toLocaleString('en');

describe('many listings', () => {
  let session;
  let files;
  before(async () => {
    session = await PageSession.open();
    files = scratch();
    await session.setOptions({utf8: false, header: false, source: false});
  });
  after(async () => {
    if (session) await session.close();
    if (files) files.cleanup();
  });

  // How the 2,000 dropped lines kept of a run are shared out among its
  // listings.
  const cuts = [
    {sizes: [900, 900, 900], shown: [666, 667, 667]},
    {sizes: [1000, 1000], shown: [1000, 1000]},
    {sizes: [1000, 1001, 5], shown: [666, 667, 5]},
    // What one leaves goes to those after it.
    {sizes: [5, 3000], shown: [5, 1995]},
    {sizes: [10, 20], shown: [10, 20]},
  ];
  for (const {sizes, shown} of cuts) {
    test(`listings of ${sizes.join(', ')} dropped lines show ${shown.join(', ')}`,
         async () => {
      const names = sizes.map((size, i) => `cut${i}.bbs`);
      const paths = sizes.map((size, i) => writeJunk(files, names[i], i, size));
      assert.equal(await session.convert(paths), 'done');
      const expected = sizes.flatMap((size, i) => Array.from(
        {length: shown[i]}, (_, line) => ({listing: names[i], line: line + 1,
                                          text: junk(i, line + 1)})));
      assert.deepEqual(await session.dropped(), expected);
      assert.deepEqual(await session.droppedHeadings(), sizes.flatMap((size, i) => {
        if (shown[i] === 0) return [];
        return [shown[i] < size ? `${names[i]}: the first ${number(shown[i])} of ${number(size)}`
                                : names[i]];
      }));
      const total = sizes.reduce((a, b) => a + b, 0);
      const summary = await session.page.$eval('#dropped-summary', (s) => s.textContent);
      const note = await session.page.$$eval('#dropped-list p', (items) =>
        items.map((item) => item.textContent));
      const kept = shown.reduce((a, b) => a + b, 0);
      if (total > kept) {
        assert.equal(summary, `Dropped lines (${number(total)}, ${number(kept)} of them shown)`);
        assert.equal(note.length, 1);
        assert.match(note[0], new RegExp(`^${number(kept)} of the ${number(total)} dropped lines`));
      } else {
        assert.equal(summary, `Dropped lines (${number(total)})`);
        assert.deepEqual(note, []);
      }
      assert.deepEqual((await session.stats()).map((row) => row.dropped), sizes);
    });
  }

  test('500 listings of 2,100 dropped lines: the page stays small, the counts whole',
       async () => {
    const count = 500;
    const lines = 2100;
    const paths = [];
    for (let i = 0; i < count; i += 1) {
      paths.push(writeJunk(files, `junk${String(i).padStart(3, '0')}.bbs`, i, lines));
    }
    const one = nativeCounts(paths[0]);
    assert.deepEqual(one, {lines, entries: 0, joined: 0, blank: 0, dropped: lines});
    assert.equal(await session.convert(paths), 'done');

    // The first 4 lines of each listing: 2,000 in all.
    const name = (i) => `junk${String(i).padStart(3, '0')}.bbs`;
    assert.deepEqual(await session.dropped(), paths.flatMap((_, i) => [1, 2, 3, 4].map(
      (line) => ({listing: name(i), line, text: junk(i, line)}))));
    const total = count * lines;
    assert.equal(await session.page.$eval('#dropped-summary', (s) => s.textContent),
                 `Dropped lines (${number(total)}, 2,000 of them shown)`);

    // A row for each of the first listings, then the sums.
    const rows = await session.stats();
    assert.ok(rows.length > 0 && rows.length < count, `${rows.length} rows`);
    for (const [i, row] of rows.entries()) {
      assert.deepEqual(row, {name: name(i), ...one});
    }
    const sums = await session.page.$$eval('#stats tfoot tr', (items) => items.map(
      (row) => Array.from(row.cells, (cell) => cell.textContent)));
    const others = count - rows.length;
    assert.deepEqual(sums, [
      [`The other ${others} listings`, ...[others * lines, 0, 0, 0, others * lines].map(String)],
      [`All ${count} listings`, ...[total, 0, 0, 0, total].map(String)],
    ]);

    // A message for the first listings that gave nothing, one for the rest.
    const messages = await session.messages();
    assert.ok(messages.length < 20, `${messages.length} messages`);
    assert.match(messages[0], /^junk000\.bbs gave no file entries/);
    const shown = messages.filter((text) => / gave no file entries: /.test(text)).length;
    assert.ok(messages.includes(`And ${count - shown} more listings: ` +
                                `${count - shown} gave no file entries.`), messages.join('\n'));
    assert.equal(messages.at(-1), `0 file entries from ${count} listings.`);

    // Nowhere near the million rows of every dropped line.
    const elements = await session.page.evaluate(() => document.querySelectorAll('*').length);
    assert.ok(elements < 10000, `${elements} elements`);
  });

  test('the listing the table is filtered by shows its own dropped lines alone', async () => {
    const paths = [writeJunk(files, 'one.bbs', 1, 3), writeJunk(files, 'two.bbs', 2, 2)];
    assert.equal(await session.convert(paths), 'done');
    const of = (listing, i, lines) => Array.from({length: lines}, (_, line) => (
      {listing, line: line + 1, text: junk(i, line + 1)}));
    assert.deepEqual(await session.dropped(), [...of('one.bbs', 1, 3), ...of('two.bbs', 2, 2)]);
    await session.page.select('#listing-filter', '1');
    assert.deepEqual(await session.dropped(), of('two.bbs', 2, 2));
    await session.page.select('#listing-filter', '');
    assert.equal((await session.dropped()).length, 5);
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});
