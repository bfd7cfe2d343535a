// Takes the README's picture of the page: node tests/web/screenshot.mjs OUT.png
// (with the environment the web tests get from CTest).

import path from 'node:path';

import {PageSession} from './harness.mjs';

const examples = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../examples');
const session = await PageSession.open();
try {
  await session.page.setViewport({width: 1200, height: 900, deviceScaleFactor: 1});
  await session.setOptions({header: true});
  await session.convert([path.join(examples, 'sample.bbs')], path.join(examples, 'tolvek.key'));
  await session.page.screenshot({path: process.argv[2], fullPage: true});
} finally {
  await session.close();
}
