// A 100 MB listing, generated here: it converts in the worker to the
// command line's bytes, the progress bar moves, and the page answers input
// while the conversion runs.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, test} from 'node:test';

import {
  PageSession, assertCleanSession, nativeCounts, plainRun, scratch, sha256,
} from './harness.mjs';

const SIZE = 100 * 1024 * 1024;

// Areas of entries in a few layouts, with continuation lines, titles, rules
// and blank lines, numbered so that no two blocks are alike.
function writeListing(file) {
  const descriptor = fs.openSync(file, 'w');
  let written = 0;
  for (let area = 0; written < SIZE; area += 1) {
    const lines = [`Area ${area}: utilities and games`, '-'.repeat(60), ''];
    for (let i = 0; i < 2000; i += 1) {
      const name = `F${area % 1000}_${i}.ZIP`.padEnd(13);
      const size = String(1000 + ((area * 7919 + i * 104729) % 900000)).padStart(7);
      switch (i % 4) {
        case 0:
          lines.push(`${name}${size}  03-11-93  Arcade game number ${i}, level ${area}`);
          lines.push(`${' '.repeat(32)}with a "boss" on every fifth level`);
          break;
        case 1:
          lines.push(`${name}  [${i % 50}]  Disk tool ${i} for area ${area}`);
          break;
        case 2:
          lines.push(`${name}${size}  12/19/93  Text viewer ${i}`);
          lines.push(`\u00c0>                  more text for ${i}`);
          break;
        default:
          lines.push(`${name}${size}  Utility ${i} in area ${area}\r`);
          lines.push('');
      }
    }
    const block = Buffer.from(`${lines.join('\n')}\n`, 'latin1');
    fs.writeSync(descriptor, block);
    written += block.length;
  }
  fs.closeSync(descriptor);
}

let session;
let files;
let listing;
before(async () => {
  files = scratch();
  listing = `${files.folder}/big.bbs`;
  writeListing(listing);
  session = await PageSession.open();
  await session.setOptions({utf8: false, header: false, source: false});
});
after(async () => {
  if (session) await session.close();
  if (files) files.cleanup();
});

test('a 100 MB listing converts to the command line\'s bytes while the page answers',
     async () => {
  const page = session.page;
  await page.evaluate(() => {
    const progress = document.getElementById('progress');
    window.progressSeen = [];
    new MutationObserver(() => {
      window.progressSeen.push({value: progress.value, max: progress.max});
    }).observe(progress, {attributes: true, attributeFilter: ['value']});
    window.clicksSeen = [];
    document.querySelector('h1').addEventListener('click', () => {
      window.clicksSeen.push({state: document.body.dataset.state, value: progress.value,
                              max: progress.max});
    });
  });
  await (await page.$('#listings')).uploadFile(listing);
  // Part of the way through, a click is handled at once.
  await page.waitForFunction(() => window.progressSeen.some(
    ({value, max}) => value > 0 && value < max && max > 1), {polling: 10, timeout: 120000});
  await page.click('h1');
  assert.equal(await session.waitForState(['done', 'failed']), 'done');

  const clicks = await page.evaluate(() => window.clicksSeen);
  assert.equal(clicks.length, 1);
  assert.equal(clicks[0].state, 'working');
  assert.ok(clicks[0].value < clicks[0].max, JSON.stringify(clicks[0]));

  const seen = await page.evaluate(() => window.progressSeen);
  const between = new Set(seen.filter(({value, max}) => value > 0 && value < max)
    .map(({value}) => value));
  assert.ok(between.size >= 2, `progress values ${JSON.stringify(seen)}`);
  const values = seen.map(({value}) => value).filter((value) => value > 0);
  assert.deepEqual(values, [...values].sort((a, b) => a - b), 'the bar only moves forward');

  const download = await page.evaluate(async () => {
    const href = document.getElementById('download').href;
    const bytes = await (await fetch(href)).arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return {size: bytes.byteLength,
            hash: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')};
  });
  const expected = plainRun(listing);
  assert.equal(download.size, expected.length);
  assert.equal(download.hash, sha256(expected));
  const [shown] = await session.stats();
  assert.deepEqual(shown, {name: 'big.bbs', ...nativeCounts(listing)});
});

test('no request leaves the origin, and nothing goes wrong', () => {
  assertCleanSession(session);
});
