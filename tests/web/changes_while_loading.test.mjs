// Changes that come while the converter is still loading: its script is held
// back by the server, so the load is slow every time. The page waits for it
// rather than ending it (which would abort its requests), and converts what
// was chosen last.

import assert from 'node:assert/strict';
import path from 'node:path';
import {describe, test} from 'node:test';

import {PageSession, assertCleanSession, assertSameBytes, runProgram} from './harness.mjs';

const fixtures = process.env.TOLVEK_FIXTURES;
const listing = path.join(fixtures, 'continuation.bbs');
const nativeRun = (args) =>
  runProgram(['--no-keywords', ...args, 'continuation.bbs'], {cwd: fixtures}).stdout;

// Waits for conversions after run `before` to end, `count` of them started.
async function waitForRuns(session, before, count) {
  await session.page.waitForFunction(
    (run) => Number(document.body.dataset.run || 0) === run &&
             ['done', 'failed'].includes(document.body.dataset.state),
    {timeout: 120000, polling: 50}, before + count);
  return session.state();
}

const runNumber = (session) =>
  session.page.evaluate(() => Number(document.body.dataset.run || 0));

test('changes while the page first loads are converted once it has, the last winning',
     async () => {
  const session = await PageSession.create();
  try {
    const gate = session.hold('/tolvek_web.js');
    await session.load({ready: false});
    await gate.arrived;
    assert.equal(await session.state(), 'loading');
    await (await session.page.$('#listings')).uploadFile(listing);
    await session.page.click('#header');
    await session.page.click('#source');
    assert.equal(await session.state(), 'working');
    gate.release();
    assert.equal(await waitForRuns(session, 0, 3), 'done');
    assertSameBytes((await session.download()).bytes,
                    nativeRun(['--utf8', '--header', '--source']));
    assertCleanSession(session);
  } finally {
    await session.close();
  }
});

// A change while a conversion runs ends its worker and starts another, which
// loads again; each case changes something more while that one loads.
describe('a change while a restarted converter loads', () => {
  const cases = [
    {
      what: 'an option ticked',
      change: (session) => session.page.click('#header'),
      expected: ['--source'],
      runs: 3,
    },
    {
      what: 'the listings cleared, then chosen again',
      change: async (session) => {
        await session.page.$eval('#listings', (input) => {
          input.value = '';
          input.dispatchEvent(new Event('change'));
        });
        await (await session.page.$('#listings')).uploadFile(listing);
      },
      expected: ['--header', '--source'],
      runs: 3,
    },
  ];
  for (const {what, change, expected, runs} of cases) {
    test(what, async () => {
      const session = await PageSession.open();
      try {
        await session.setOptions({utf8: false, header: false, source: false});
        assert.equal(await session.convert([listing]), 'done');
        const before = await runNumber(session);
        const gate = session.hold('/tolvek_web.js');
        // The first starts a conversion, the second ends it at once.
        await session.page.evaluate(() => {
          document.getElementById('header').click();
          document.getElementById('source').click();
        });
        await gate.arrived;
        await change(session);
        gate.release();
        assert.equal(await waitForRuns(session, before, runs), 'done');
        assertSameBytes((await session.download()).bytes, nativeRun(expected));
        assertCleanSession(session);
      } finally {
        await session.close();
      }
    });
  }
});
