// The page's options and messages, on the fixture listings: several
// listings with header and source, UTF-8 from two code pages, the messages
// for files that give nothing, and use with the keyboard alone.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {
  PageSession, assertCleanSession, assertSameBytes, iconv, runProgram, scratch,
} from './harness.mjs';

const fixtures = process.env.TOLVEK_FIXTURES;
const fixture = (name) => path.join(fixtures, name);
const expectedCsv = (name) => fs.readFileSync(fixture(name.replace(/\.bbs$/, '.csv')));
const nativeRun = (args) => runProgram(['--no-keywords', ...args], {cwd: fixtures}).stdout;

// What the command line writes for these listings under --source: each
// line of a listing's own output behind its quoted name.
function withSource(name, csv) {
  const lines = csv.toString('latin1').split('\n');
  lines.pop();
  return Buffer.from(lines.map((line) => `"${name}",${line}\n`).join(''), 'latin1');
}

describe('the page', () => {
  let session;
  let files;
  before(async () => {
    session = await PageSession.open();
    files = scratch();
  });
  after(async () => {
    if (session) await session.close();
    files.cleanup();
  });

  describe('output', () => {
    test('several listings with header and source give one CSV, each from a fresh state',
         async () => {
      // The first switches separator mode on; the next must not inherit it.
      const names = ['separator.bbs', 'continuation.bbs', 'box_markers.bbs'];
      await session.setOptions({utf8: false, header: true, source: true});
      assert.equal(await session.convert(names.map(fixture)), 'done');
      const download = await session.download();
      assert.equal(download.name, 'listings.csv');
      const expected = Buffer.concat([
        Buffer.from('"source","name","description","category"\n'),
        ...names.map((name) => withSource(name, expectedCsv(name)))]);
      assertSameBytes(download.bytes, expected);
      assertSameBytes(download.bytes, nativeRun(['--header', '--source', ...names]));
      const rows = await session.previewRows();
      assert.deepEqual(rows[0], ['Source', 'Name', 'Description', 'Category']);
      const first = expectedCsv(names[0]).toString('latin1').split('\n')[0];
      assert.deepEqual(rows[1], ['separator.bbs', ...first.slice(1, -1).split('","')]);
      assert.deepEqual((await session.stats()).map((row) => row.name), names);
    });

    test('one listing is named after itself, with no header unless asked', async () => {
      await session.setOptions({utf8: false, header: false, source: false});
      assert.equal(await session.convert([fixture('continuation.bbs')]), 'done');
      const download = await session.download();
      assert.equal(download.name, 'continuation.csv');
      assertSameBytes(download.bytes, expectedCsv('continuation.bbs'));
      assert.deepEqual((await session.previewRows())[0], ['Name', 'Description', 'Category']);
    });

    // The source column holds the bytes of the file's name as they are, in
    // UTF-8, whether or not the listing is converted to UTF-8, with a double
    // quote as an apostrophe and control bytes as spaces: what the command
    // line writes for a file of that name.
    const nameCases = [
      {name: 'say "hi".bbs', utf8: false, field: "say 'hi'.bbs"},
      {name: 'tab\there.bbs', utf8: false, field: 'tab here.bbs'},
      {name: 'Jörg.bbs', utf8: false, field: 'Jörg.bbs'},
      {name: 'Jörg.bbs', utf8: true, field: 'Jörg.bbs'},
      {name: '€.bbs', utf8: true, field: '€.bbs'},
    ];
    for (const {name, utf8, field} of nameCases) {
      test(`source column for ${JSON.stringify(name)}${utf8 ? ' in UTF-8' : ''}`, async () => {
        await session.setOptions({utf8, codePage: 437, header: false, source: true});
        const file = files.write(name, fs.readFileSync(fixture('high_bytes.bbs')));
        assert.equal(await session.convert([file]), 'done');
        const {bytes} = await session.download();
        const start = Buffer.from(`"${field}",`);
        assert.ok(bytes.subarray(0, start.length).equals(start),
                  `begins ${JSON.stringify(bytes.subarray(0, 40).toString('latin1'))}`);
        const args = ['--no-keywords', '--source', ...(utf8 ? ['--utf8'] : []), name];
        assertSameBytes(bytes, runProgram(args, {cwd: files.folder}).stdout);
      });
    }

    for (const codePage of [437, 850]) {
      test(`UTF-8 from code page ${codePage} equals iconv, in the download and the preview`,
           async () => {
        await session.setOptions({utf8: true, bom: false, header: false, source: false,
                                  codePage});
        assert.equal(await session.convert([fixture('high_bytes.bbs')]), 'done');
        const expected = iconv(expectedCsv('high_bytes.bbs'), codePage);
        const {bytes} = await session.download();
        assertSameBytes(bytes, expected);
        assertSameBytes(bytes, nativeRun(['--utf8', `--code-page=${codePage}`,
                                          'high_bytes.bbs']));
        const firstLine = expected.toString('utf8').split('\n')[0];
        const rows = await session.previewRows();
        assert.deepEqual(rows[1], firstLine.slice(1, -1).split('","'));
      });
    }

    test('a listing in UTF-8 already is checked, not converted, and shown as it is',
         async () => {
      // A valid ×, an invalid byte, and a dropped title in UTF-8.
      const listing = files.write('utf8.bbs', Buffer.concat([
        Buffer.from('Über die Dateien\r\nWIDE.ZIP   pictures of 800×600 \u00fcber alles \r\n'),
        Buffer.from('BAD.ZIP    one \xff byte\r\n', 'latin1')]));
      await session.setOptions({utf8: false, header: false, source: false});
      assert.equal(await session.afterChange(() => session.page.select('#code-page', '65001')),
                   'done');
      assert.deepEqual(await session.page.$eval('#utf8', (box) => [box.checked, box.disabled]),
                       [true, true]);
      assert.equal(await session.convert([listing]), 'done');
      const {bytes} = await session.download();
      assertSameBytes(bytes, runProgram(['--no-keywords', '--code-page=utf-8', 'utf8.bbs'],
                                        {cwd: files.folder}).stdout);
      assert.deepEqual(await session.tableRows(), [
        ['WIDE.ZIP', 'pictures of 800×600 über alles', '?'],
        ['BAD.ZIP', 'one \ufffd byte', '?']]);
      assert.deepEqual((await session.dropped()).map(({text}) => text), ['Über die Dateien']);
      await session.afterChange(() => session.page.select('#code-page', '437'));
      assert.equal(await session.page.$eval('#utf8', (box) => box.disabled), false);
      await session.setOptions({utf8: true});
      await session.waitForState(['done']);
    });

    test('a byte order mark comes first only with UTF-8', async () => {
      await session.setOptions({utf8: true, bom: true, codePage: 437, header: true});
      assert.equal(await session.convert([fixture('high_bytes.bbs')]), 'done');
      const expected = Buffer.concat([
        Buffer.from([0xef, 0xbb, 0xbf]),
        Buffer.from('"name","description","category"\n'),
        iconv(expectedCsv('high_bytes.bbs'), 437)]);
      assertSameBytes((await session.download()).bytes, expected);
      await session.setOptions({utf8: false});
      assert.equal(await session.page.$eval('#bom', (box) => box.disabled), true);
      assert.equal(await session.convert([fixture('high_bytes.bbs')]), 'done');
      const plain = Buffer.concat([Buffer.from('"name","description","category"\n'),
                                   expectedCsv('high_bytes.bbs')]);
      assertSameBytes((await session.download()).bytes, plain);
      await session.setOptions({utf8: true});
      await session.setOptions({bom: false, header: false});
    });

    test('the keyword file gives the categories, and can be taken away again', async () => {
      await session.setOptions({utf8: false, header: false, source: false});
      // Keywords are matched in the upper-cased record.
      const keywords = files.write('tolvek.key', 'NOTHING\r\nMORE\r\n');
      assert.equal(await session.convert([fixture('high_bytes.bbs')], keywords), 'done');
      const categories = (await session.previewRows()).slice(1).map((row) => row[2]);
      assert.ok(categories.includes('MORE'), categories.join(' '));
      assert.equal(await session.convert([fixture('high_bytes.bbs')]), 'done');
      assertSameBytes((await session.download()).bytes, expectedCsv('high_bytes.bbs'));
    });
  });

  describe('messages', () => {
    test('an empty file says it is empty', async () => {
      assert.equal(await session.convert([fixture('empty.bbs')]), 'done');
      const messages = await session.messages();
      assert.ok(messages.some((text) => /empty\.bbs is empty/.test(text)), messages.join('\n'));
      assert.equal((await session.download()).bytes.length, 0);
    });

    test('a file with no entries says so, and shows what was dropped', async () => {
      await session.setOptions({utf8: false, header: false, source: false});
      assert.equal(await session.convert([fixture('no_entries.bbs')]), 'done');
      const messages = await session.messages();
      assert.ok(messages.some((text) => /no_entries\.bbs gave no file entries/.test(text)),
                messages.join('\n'));
      const [counts] = await session.stats();
      assert.equal(counts.entries, 0);
      if (counts.dropped > 0) {
        assert.equal(await session.page.$eval('#dropped', (d) => d.open && !d.hidden), true);
        const dropped = await session.dropped();
        assert.equal(dropped.length, counts.dropped);
        assert.deepEqual(dropped[0], {listing: 'no_entries.bbs', line: 1,
                                      text: 'Files in this area'});
      }
    });

    test('a listing the browser can no longer read is named, the others still converted',
         async () => {
      await session.setOptions({utf8: false, header: false, source: false});
      const changing = files.write('changing.bbs', fs.readFileSync(fixture('separator.bbs')));
      assert.equal(await session.convert([changing, fixture('continuation.bbs')]), 'done');
      // A file changed on disk after it was chosen can no longer be read.
      fs.writeFileSync(changing, 'changed\n');
      assert.equal(await session.afterChange(() => session.page.click('#header')), 'done');
      const messages = await session.messages();
      assert.ok(messages.some((text) => /changing\.bbs could not be read/.test(text)),
                messages.join('\n'));
      assertSameBytes((await session.download()).bytes, Buffer.concat([
        Buffer.from('"name","description","category"\n'), expectedCsv('continuation.bbs')]));
      await session.page.click('#header');
      await session.waitForState(['done', 'failed']);
    });

    test('a keyword file the browser cannot read stops the run with a message', async () => {
      const keywords = files.write('words.key', 'cafe\n');
      assert.equal(await session.convert([fixture('continuation.bbs')], keywords), 'done');
      fs.writeFileSync(keywords, 'other\n');
      assert.equal(await session.afterChange(() => session.page.click('#source')), 'failed');
      const messages = await session.messages();
      assert.ok(messages.some((text) => /keyword file words\.key could not be read/.test(text)),
                messages.join('\n'));
      assert.equal(await session.page.$eval('#download', (a) => a.hidden), true);
      await session.page.click('#no-keywords');
      await session.waitForState(['done']);
      await session.page.click('#source');
      await session.waitForState(['done']);
    });
  });

  describe('use', () => {
    test('every control has a label', async () => {
      const unlabelled = await session.page.$$eval('input, select, button', (controls) =>
        controls.filter((control) => control.labels.length === 0 &&
                                     !control.textContent.trim())
          .map((control) => control.id));
      assert.deepEqual(unlabelled, []);
    });

    test('the keyboard alone reaches the options and the download', async () => {
      await session.setOptions({utf8: true, header: false, source: false});
      assert.equal(await session.convert([fixture('continuation.bbs')]), 'done');
      const reached = [];
      await session.page.evaluate(() => document.activeElement.blur());
      for (let i = 0; i < 40; i += 1) {
        await session.page.keyboard.press('Tab');
        const id = await session.page.evaluate(() => document.activeElement.id);
        reached.push(id);
        if (id === 'header' && !reached.slice(0, -1).includes('header')) {
          // Space ticks the box, which converts again, now with the header.
          assert.equal(await session.afterChange(() => session.page.keyboard.press('Space')),
                       'done');
        }
      }
      for (const id of ['listings', 'folder', 'keywords', 'header', 'source', 'utf8', 'bom',
                        'code-page', 'layout', 'columns', 'download', 'filter',
                        'category-filter']) {
        assert.ok(reached.includes(id), `${id} not reached: ${reached.join(' ')}`);
      }
      const {bytes} = await session.download();
      assert.ok(bytes.toString('latin1').startsWith('"name","description","category"\n'));
      await session.setOptions({header: false, utf8: false});
      await session.waitForState(['done']);
    });

    test('dropped files are converted, and a dropped tolvek.key is the keyword file',
         async () => {
      await session.setOptions({utf8: false, header: false, source: false});
      const listing = fs.readFileSync(fixture('high_bytes.bbs')).toString('base64');
      assert.equal(await session.afterChange(() => session.page.evaluate((bytes) => {
        const files = new DataTransfer();
        const listingBytes = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
        files.items.add(new File([listingBytes], 'dropped.bbs'));
        files.items.add(new File(['NOTHING\r\nMORE\r\n'], 'TOLVEK.KEY'));
        document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true,
                                                           cancelable: true}));
      }, listing)), 'done');
      assert.deepEqual(await session.page.evaluate(() => [
        Array.from(document.getElementById('listings').files, (f) => f.name),
        Array.from(document.getElementById('keywords').files, (f) => f.name)]),
      [['dropped.bbs'], ['TOLVEK.KEY']]);
      const categories = (await session.previewRows()).slice(1).map((row) => row[2]);
      assert.ok(categories.includes('MORE'), categories.join(' '));
      assert.equal((await session.download()).name, 'dropped.csv');
      await session.page.click('#no-keywords');
      await session.waitForState(['done']);
    });

    test('at phone width nothing but the tables scrolls sideways', async () => {
      await session.page.setViewport({width: 360, height: 740});
      assert.equal(await session.convert([fixture('long_lines.bbs')]), 'done');
      const width = await session.page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= 360, `the page is ${width} pixels wide`);
      await session.page.setViewport({width: 1000, height: 800});
    });
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });

  test('the page\'s folder holds what the page loads, and nothing else', () => {
    const loaded = new Set(session.requests.filter((url) => url.startsWith(session.origin))
      .map((url) => new URL(url).pathname.slice(1) || 'index.html'));
    const folder = fs.readdirSync(process.env.TOLVEK_PAGE_DIR).sort();
    assert.deepEqual(folder, [...loaded].sort());
  });
});
