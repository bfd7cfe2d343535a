// Whole archives: a folder of nested listings, chosen as a folder, and the
// zip with one CSV per listing. Each CSV in the zip must be what the command
// line writes for that listing alone, and the one CSV what it writes for all
// of them, named by their paths.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {PageSession, assertCleanSession, assertSameBytes, runProgram, scratch} from './harness.mjs';

const fixtures = process.env.TOLVEK_FIXTURES;
const examples = path.resolve(fixtures, '../../examples');

// The zip's entries, {name: bytes}, read by Python's zipfile, which checks
// every entry's CRC: another reader than the one that wrote it.
function unzip(bytes) {
  const script = 'import base64, json, sys, zipfile, io\n' +
    'z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n' +
    'assert z.testzip() is None\n' +
    'print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))';
  const result = spawnSync('python3', ['-c', script], {input: bytes, maxBuffer: 1 << 30});
  if (result.status !== 0) throw new Error(`zipfile: ${result.stderr}`);
  const entries = JSON.parse(result.stdout.toString());
  return Object.fromEntries(Object.entries(entries).map(
    ([name, data]) => [name, Buffer.from(data, 'base64')]));
}

// The command line's CSV for `paths` (relative to `cwd`) under `args`.
const nativeRun = (cwd, args, paths) => {
  const result = runProgram([...args, ...paths], {cwd});
  assert.equal(result.status, 0, result.stderr.toString());
  return result.stdout;
};

// The page's options as command-line arguments.
const argsOf = (options) => [
  ...(options.header ? ['--header'] : []), ...(options.source ? ['--source'] : []),
  ...(options.utf8 ? ['--utf8'] : []), ...(options.bom ? ['--bom'] : [])];

describe('whole archives', () => {
  let session;
  let files;
  // The archive: listings at three depths, a program that is no listing, and
  // the keyword file at the top.
  const listings = ['archive/FILES.BBS', 'archive/games/FILES.BBS',
                    'archive/games/arcade/DIR1.TXT', 'archive/util/Jörg files.bbs'];
  before(async () => {
    session = await PageSession.open();
    files = scratch();
    const sources = ['continuation.bbs', 'separator.bbs', null, 'high_bytes.bbs'];
    listings.forEach((listing, i) => {
      fs.mkdirSync(path.join(files.folder, path.dirname(listing)), {recursive: true});
      fs.copyFileSync(sources[i] ? path.join(fixtures, sources[i])
                                 : path.join(examples, 'sample.bbs'),
                      path.join(files.folder, listing));
    });
    files.write('archive/games/GAME.ZIP', Buffer.from('PK\x03\x04\x14\x00\x00\x00binary'));
    fs.copyFileSync(path.join(examples, 'tolvek.key'),
                    path.join(files.folder, 'archive/tolvek.key'));
  });
  after(async () => {
    if (session) await session.close();
    if (files) files.cleanup();
  });

  const optionSets = [
    {header: false, source: false, utf8: false, bom: false},
    {header: true, source: true, utf8: true, bom: true},
  ];
  for (const options of optionSets) {
    test(`a folder of nested listings, ${JSON.stringify(options)}`, async () => {
      await session.setOptions(options);
      assert.equal(await session.convertFolder(path.join(files.folder, 'archive')), 'done');
      // Sorted by path; the program passed over, the keyword file taken as one.
      assert.deepEqual((await session.stats()).map((row) => row.name), listings);
      assert.deepEqual(await session.page.$eval('#keywords', (input) =>
        Array.from(input.files, (file) => file.name)), ['tolvek.key']);
      const messages = await session.messages();
      assert.ok(messages.some((text) => /^1 file of the folder was passed over as not text.*archive\/games\/GAME\.ZIP/.test(text)),
                messages.join('\n'));

      const args = ['--keywords', 'archive/tolvek.key', ...argsOf(options)];
      const csv = await session.download();
      assert.equal(csv.name, 'archive.csv');
      assertSameBytes(csv.bytes, nativeRun(files.folder, args, listings));

      const zip = await session.download('#download-zip');
      assert.equal(zip.name, 'archive.zip');
      const entries = unzip(zip.bytes);
      assert.deepEqual(Object.keys(entries), listings.map((listing) => `${listing}.csv`));
      for (const listing of listings) {
        assertSameBytes(entries[`${listing}.csv`], nativeRun(files.folder, args, [listing]),
                        listing);
      }
      // The table has the rows of every listing.
      const {total} = await session.rowCount();
      assert.equal(total, (await session.stats()).reduce((sum, row) => sum + row.entries, 0));
    });
  }

  test('chosen files with one name give one zip entry each', async () => {
    await session.setOptions({header: false, source: false, utf8: false, bom: false});
    const paths = [path.join(files.folder, 'archive/FILES.BBS'),
                   path.join(files.folder, 'archive/games/FILES.BBS')];
    assert.equal(await session.convert(paths), 'done');
    const zip = await session.download('#download-zip');
    assert.equal(zip.name, 'listings.zip');
    const entries = unzip(zip.bytes);
    assert.deepEqual(Object.keys(entries), ['FILES.BBS.csv', 'FILES.BBS (2).csv']);
    assertSameBytes(entries['FILES.BBS.csv'],
                    nativeRun(files.folder, ['--no-keywords'], ['archive/FILES.BBS']));
    assertSameBytes(entries['FILES.BBS (2).csv'],
                    nativeRun(files.folder, ['--no-keywords'], ['archive/games/FILES.BBS']));
  });

  test('one listing gives no zip', async () => {
    assert.equal(await session.convert([path.join(fixtures, 'continuation.bbs')]), 'done');
    assert.equal(await session.page.$eval('#download-zip', (a) => a.hidden), true);
    assert.equal(await session.page.$eval('#download', (a) => a.hidden), false);
  });

  test('a folder with no text in it says so', async () => {
    files.write('binaries/PROGRAM.EXE', Buffer.from('MZ\x00\x00\x01'));
    assert.equal(await session.convertFolder(path.join(files.folder, 'binaries')), 'done');
    const messages = await session.messages();
    assert.ok(messages.some((text) => /binaries\/PROGRAM\.EXE/.test(text)), messages.join('\n'));
    assert.equal((await session.download()).bytes.length, 0);
  });

  test('choosing files after a folder converts the files alone', async () => {
    assert.equal(await session.convertFolder(path.join(files.folder, 'archive')), 'done');
    assert.equal(await session.convert([path.join(fixtures, 'continuation.bbs')]), 'done');
    assert.deepEqual((await session.stats()).map((row) => row.name), ['continuation.bbs']);
    assert.equal(await session.page.$eval('#folder', (input) => input.files.length), 0);
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});
