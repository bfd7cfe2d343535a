// Every real listing through the page, with and without the keyword file:
// the download holds exactly the command line's bytes, and the counts and
// dropped lines are the command line's too.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {
  PageSession, assertCleanSession, assertSameBytes, expectedDir, iconv, realListings,
  runProgram,
} from './harness.mjs';

const listings = realListings();
const keywordFile = path.join(expectedDir, 'tolvek.key');

describe('real listings', {skip: listings.length === 0 && 'no real listings here'}, () => {
  let session;
  before(async () => {
    session = await PageSession.open();
    await session.setOptions({utf8: false, header: false, source: false});
  });
  after(async () => { if (session) await session.close(); });

  for (const keywords of [null, keywordFile]) {
    for (const listing of listings) {
      const suffix = keywords ? '.keys.csv' : '.csv';
      test(`${listing.name}${keywords ? ' with the keyword file' : ''}`, async () => {
        assert.equal(await session.convert([listing.path], keywords), 'done');
        const download = await session.download();
        assert.match(download.href, /^blob:/);
        assertSameBytes(download.bytes,
                        fs.readFileSync(path.join(expectedDir, listing.name + suffix)));
      });
    }
  }

  test('counts and dropped lines equal --stats and --dropped', async () => {
    for (const listing of listings) {
      assert.equal(await session.convert([listing.path]), 'done');
      const native = runProgram(['--no-keywords', '--stats', '--dropped', listing.path]);
      assert.equal(native.status, 0);
      const lines = iconv(native.stderr, 437).toString('utf8').split('\n');
      const prefix = `${listing.path}:`;
      const stats = lines.find((line) => line.startsWith(`${listing.path}: `));
      const [, l, e, j, b, d] = stats.match(
        /: (\d+) lines: (\d+) entries, (\d+) joined, (\d+) blank, (\d+) dropped$/);
      const [shown] = await session.stats();
      assert.deepEqual(shown, {name: listing.name, lines: +l, entries: +e,
                               joined: +j, blank: +b, dropped: +d}, listing.name);
      const expected = [];
      for (const line of lines) {
        const match = line.startsWith(prefix) && line.slice(prefix.length).match(/^(\d+): (.*)$/s);
        if (match) expected.push({listing: listing.name, line: Number(match[1]), text: match[2]});
      }
      const dropped = await session.dropped();
      assert.equal(dropped.length, Math.min(expected.length, 2000), listing.name);
      assert.deepEqual(dropped, expected.slice(0, dropped.length), listing.name);
    }
  });

  test('UTF-8 output equals iconv of the plain bytes', async () => {
    // The listing whose output has the most bytes above 0x7F.
    const highBytes = (listing) => fs.readFileSync(
      path.join(expectedDir, `${listing.name}.keys.csv`)).filter((byte) => byte > 0x7f).length;
    const listing = listings.reduce((a, b) => (highBytes(b) > highBytes(a) ? b : a));
    assert.ok(highBytes(listing) > 0);
    await session.setOptions({utf8: true, codePage: 437});
    assert.equal(await session.convert([listing.path], keywordFile), 'done');
    const plain = fs.readFileSync(path.join(expectedDir, `${listing.name}.keys.csv`));
    assertSameBytes((await session.download()).bytes, iconv(plain, 437));
    await session.setOptions({utf8: false});
  });

  test('no request leaves the origin, and nothing goes wrong', () => {
    assertCleanSession(session);
  });
});
