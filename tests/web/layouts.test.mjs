// The command line's layouts and column lists, chosen on the page: each
// gives the command line's bytes, in the download, in the counts and in the
// table.

import assert from 'node:assert/strict';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {PageSession, assertCleanSession, assertSameBytes, runProgram} from './harness.mjs';

const fixtures = process.env.TOLVEK_FIXTURES;
const nativeRun = (args, listings) => {
  const result = runProgram(['--no-keywords', ...args, ...listings], {cwd: fixtures});
  assert.equal(result.status, 0, result.stderr.toString());
  return result;
};
// The counts of --stats, one {name, lines, entries, ...} per listing.
const nativeStats = (args, listings) => nativeRun([...args, '--stats'], listings).stderr
  .toString('latin1').split('\n')
  .map((line) => line.match(/^(.*): (\d+) lines: (\d+) entries, (\d+) joined, (\d+) blank, (\d+) dropped$/))
  .filter(Boolean)
  .map(([, name, ...counts]) => {
    const [lines, entries, joined, blank, dropped] = counts.map(Number);
    return {name, lines, entries, joined, blank, dropped};
  });
// A line of the CSV as the table shows it: its fields.
const fields = (line) => line.slice(1, -1).split('","');

// Listings that the two layouts read differently: continuations after
// download counters, directory dumps with no descriptions, and the classic
// continuations.
const LISTINGS = ['layout/counter_markers.bbs', 'layout/directory_dumps.bbs',
                  'continuation.bbs'];

describe('layouts and columns', () => {
  let session;
  before(async () => {
    session = await PageSession.open();
  });
  after(async () => {
    if (session) await session.close();
  });

  describe('the layout', () => {
    test('the two layouts read these listings differently', () => {
      for (const listing of LISTINGS) {
        assert.notDeepEqual(nativeRun(['--layout=auto'], [listing]).stdout,
                            nativeRun(['--layout=classic'], [listing]).stdout, listing);
      }
    });

    for (const layout of ['classic', 'auto']) {
      test(`${layout}: the command line's bytes and counts for every listing of the run`,
           async () => {
        await session.setOptions({layout, utf8: true, header: true, source: true});
        assert.equal(await session.convert(LISTINGS.map((name) => path.join(fixtures, name))),
                     'done');
        const args = [`--layout=${layout}`, '--utf8', '--header', '--source'];
        const {bytes} = await session.download();
        // The page names each listing by its file name alone.
        const native = nativeRun(args, LISTINGS).stdout.toString('utf8')
          .replace(/^"layout\/([^"]*)",/gm, '"$1",');
        assertSameBytes(bytes, Buffer.from(native, 'utf8'));
        const stats = nativeStats([`--layout=${layout}`], LISTINGS)
          .map((row) => ({...row, name: path.basename(row.name)}));
        assert.deepEqual(await session.stats(), stats);
        const rows = await session.tableRows();
        assert.ok(rows.length > 0);
        assert.deepEqual(rows, native.split('\n').slice(1, rows.length + 1).map(fields));
      });
    }

    test('the layout chosen last is the one used', async () => {
      await session.setOptions({layout: 'auto', utf8: false, header: false, source: false});
      const listing = path.join(fixtures, LISTINGS[0]);
      assert.equal(await session.convert([listing]), 'done');
      assert.equal(await session.afterChange(() => session.page.select('#layout', 'classic')),
                   'done');
      assertSameBytes((await session.download()).bytes,
                      nativeRun(['--layout=classic'], [LISTINGS[0]]).stdout);
    });
  });

  describe('the columns', () => {
    const lists = [
      'category,name',
      'source,line,name,size,date,downloads,description,index,category',
      'description',
    ];
    for (const columns of lists) for (const layout of ['classic', 'auto']) {
      test(`--columns=${columns} --layout=${layout}`, async () => {
        await session.setOptions({layout, columns, utf8: false, header: true, source: false});
        const listing = 'layout/size_date_sections.bbs';
        assert.equal(await session.convert([path.join(fixtures, listing)]), 'done');
        const native = nativeRun([`--layout=${layout}`, '--header', `--columns=${columns}`],
                                 [listing]).stdout.toString('latin1')
          .replace(/^"layout\/([^"]*)",/gm, '"$1",');
        assertSameBytes((await session.download()).bytes, Buffer.from(native, 'latin1'));
        const rows = await session.tableRows();
        assert.deepEqual(rows, native.split('\n').slice(1, rows.length + 1).map(fields));
        assert.deepEqual(await session.page.$$eval('#preview th[data-column]',
          (cells) => cells.map((th) => th.dataset.column)), columns.split(','));
      });
    }

    test('the source box stands aside for a column list, and is back without one',
         async () => {
      await session.setOptions({columns: ''});
      await session.waitForState(['done']);
      await session.setOptions({source: true});
      await session.waitForState(['done']);
      assert.equal(await session.afterChange(() => session.setOptions({columns: 'name'})),
                   'done');
      assert.equal(await session.page.$eval('#source', (box) => box.disabled), true);
      assert.equal((await session.download()).bytes.toString('latin1').split('\n')[0],
                   '"name"');
      assert.equal(await session.afterChange(() => session.setOptions({columns: ''})), 'done');
      assert.equal(await session.page.$eval('#source', (box) => box.disabled), false);
      assert.equal((await session.download()).bytes.toString('latin1').split('\n')[0],
                   '"source","name","description","category"');
    });

    test('a list the command line refuses is refused with its reason', async () => {
      assert.equal(await session.afterChange(() => session.setOptions({columns: 'name,colour'})),
                   'failed');
      // The command line's own reason.
      const reason = runProgram(['--columns=name,colour']).stderr.toString()
        .match(/unknown column 'colour'[^\n]*/)[0];
      const messages = await session.messages();
      assert.ok(messages.some((text) => text.includes(reason)), messages.join('\n'));
      assert.equal(await session.page.$eval('#download', (a) => a.hidden), true);
      await session.setOptions({columns: ''});
      await session.waitForState(['done']);
    });
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});
