'use strict';
// The page modules as plain scripts in headless Chromium give what they give under Node.
const test = require('node:test');
const assert = require('node:assert/strict');
const { withBrowser, collectErrors } = require('./harness.js');
const Boomwright = require('../../web/enginebw.js');
const BWCore = require('../../web/corebw.js');

function nodeResult() {
  const pattern = Boomwright.generate({
    style: 'trap', key: 9, mode: 'minor', bars: 2, seed: 1, chords: ['i', 'i'], bounce: 0.5, slides: 0.5, space: 0.5,
  });
  const file = BWCore.midiFile(pattern, 140);
  return {
    globals: ['object', 'object', 'object', 'undefined'],
    pattern,
    message: BWCore.patternMessage(pattern, { bpm: 140 }),
    state: BWCore.stateJson({ style: pattern.style, key: pattern.key, bars: pattern.bars, seed: pattern.seed }),
    fileName: file.name,
    fileBase64: Buffer.from(file.bytes).toString('base64'),
  };
}

test('reference pattern 1 in the browser equals the Node result', { timeout: 60000 }, async () => {
  const expected = nodeResult();
  assert.equal(expected.pattern.notes.length, 7);
  assert.equal(Buffer.from(expected.fileBase64, 'base64').length, 151);

  await withBrowser(async ({ browser, server }) => {
    const page = await browser.newPage();
    const errors = collectErrors(page);
    await page.goto(server.url('tests/browser/modules.html'), { waitUntil: 'load' });
    const result = await page.evaluate(() => ({ result: window.moduleResult, errors: window.moduleErrors }));
    assert.deepEqual(result.errors, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(result.result, expected);
  });
});
