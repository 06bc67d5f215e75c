'use strict';
// Files in and out: Save MIDI file as a download, Drag MIDI in a plain browser, and the follow box's drum files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startPage, started, callsFrom, logLength, statusLine, drumMidi } = require('./page.js');
const BWCore = require('../../web/corebw.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

// Kick on steps 0 and 8, snare on 4 and 12 (division 96: 24 ticks a step), hi-hats that do not count.
const GOOD = drumMidi([
  { tick: 0, note: 36 }, { tick: 48, note: 42 }, { tick: 96, note: 38 }, { tick: 192, note: 36 }, { tick: 288, note: 38 },
]);
const LABEL = 'Following: beat.mid (2 kicks, 2 snares)';

test('Save MIDI file downloads exactly the bytes of the pattern file; Drag MIDI only explains', async () => {
  const { page, errors, close } = await pages.open();
  try {
    await page.click('#make');
    await page.fill('#bpm', '123');
    await page.press('#bpm', 'Enter');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    const bytes = fs.readFileSync(await download.path());
    const pattern = await page.evaluate(() => window.__BW.pattern);
    const file = BWCore.midiFile(pattern, 123);
    assert.equal(download.suggestedFilename(), file.name);
    assert.equal(file.name, 'Boomwright - Trap A minor 2 bars.mid');
    assert.deepEqual(bytes, Buffer.from(file.bytes));
    assert.deepEqual(await statusLine(page), { text: 'MIDI file downloaded.', bad: false });
    assert.equal(await page.evaluate(() => document.querySelectorAll('a[download]').length), 0, 'link removed');

    await page.dispatchEvent('#drag', 'dragstart');
    assert.deepEqual(await statusLine(page),
      { text: 'Dragging works inside your music program. Use Save MIDI file here.', bad: false });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// Each case: a file chosen through the page's file input, with or without a pattern on screen.
const PICKED = [
  { name: 'a good file with no pattern', file: { name: 'beat.mid', buffer: GOOD }, pattern: false,
    status: LABEL + '. Press Make 808.', follows: true, sent: ['bwSetState'] },
  { name: 'a good file with a pattern', file: { name: 'beat.mid', buffer: GOOD }, pattern: true,
    status: LABEL + '. The 808 now lands on the kick.', follows: true, sent: ['bwSetPattern', 'bwSetState'] },
  { name: 'MIDI written in capitals', file: { name: 'BEAT.MIDI', buffer: GOOD }, pattern: false,
    status: 'Following: BEAT.MIDI (2 kicks, 2 snares). Press Make 808.', follows: true, sent: ['bwSetState'] },
  { name: 'another extension', file: { name: 'beat.wav', buffer: GOOD }, pattern: true,
    status: 'That is not a MIDI file. Use the Drums MIDI from Chordmill (.mid).', bad: true, follows: false, sent: [] },
  { name: 'oversize', file: { name: 'big.mid', buffer: Buffer.concat([GOOD, Buffer.alloc(2097153 - GOOD.length)]) },
    pattern: true, status: 'That file is too big to be a drum part.', bad: true, follows: false, sent: [] },
  { name: 'corrupt', file: { name: 'broken.mid', buffer: Buffer.from('RIFF....not midi at all') }, pattern: true,
    status: 'That is not a MIDI file. Use the Drums MIDI from Chordmill.', bad: true, follows: false, sent: [] },
  { name: 'no drums in it', file: { name: 'keys.mid', buffer: drumMidi([{ tick: 0, note: 60, channel: 0 }]) },
    pattern: false, status: 'No kick or snare notes found in that file. Use the Drums MIDI from Chordmill.', bad: true,
    follows: false, sent: [] },
];

function followShown(page) {
  return page.evaluate(() => ({
    text: document.getElementById('followText').textContent,
    clear: !document.getElementById('clearFollow').hidden,
    on: document.getElementById('drop').classList.contains('on'),
    follow: window.__BW.ui.follow,
  }));
}

test('the follow box takes good drum files and refuses the rest with one message', async () => {
  await pages.each(PICKED, { bridge: true, clock: true }, async ({ page, errors }, c) => {
    try {
      await started(page);
      if (c.pattern) {
        await page.click('#make');
        await page.clock.runFor(50);
      }
      const before = await page.evaluate(() => JSON.stringify(window.__BW.pattern));
      const from = await logLength(page);
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.evaluate(() => document.getElementById('midiIn').click()),
      ]);
      await chooser.setFiles(Object.assign({ mimeType: 'audio/midi' }, c.file));
      await page.waitForFunction(() => document.getElementById('status').textContent !== '' &&
        !/^Trap 808/.test(document.getElementById('status').textContent));
      await page.clock.runFor(50);
      assert.deepEqual(await statusLine(page), { text: c.status, bad: !!c.bad });
      const box = await followShown(page);
      assert.equal(box.clear, c.follows);
      assert.equal(box.on, c.follows);
      if (c.follows) {
        assert.equal(box.text, c.status.split('. ')[0]);
        assert.deepEqual([box.follow.kick, box.follow.snare], [[0, 8], [4, 12]]);
      } else {
        assert.equal(box.text, 'Drag your Chordmill drums here (the Drums MIDI), or pick the file');
        assert.equal(await page.evaluate(() => JSON.stringify(window.__BW.pattern)), before, 'pattern untouched');
      }
      assert.deepEqual((await callsFrom(page, from)).map((x) => x.name), c.sent);
      assert.deepEqual(errors, []);
    } catch (e) {
      e.message = c.name + ': ' + e.message;
      throw e;
    }
  }, 3);
});

test('files dropped on the window: the zone lights up, the first file is read, Clear forgets it', async () => {
  const { page, errors, close } = await pages.open();
  try {
    await page.click('#make');
    const good = [...GOOD];
    const dropFiles = (names) => page.evaluate(({ bytes, list }) => {
      const data = new DataTransfer();
      list.forEach((name) => data.items.add(new File([new Uint8Array(bytes)], name, { type: 'audio/midi' })));
      window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, cancelable: true }));
      const over = document.getElementById('drop').classList.contains('over');
      const ev = new DragEvent('drop', { dataTransfer: data, cancelable: true });
      window.dispatchEvent(ev);
      return { over, taken: ev.defaultPrevented, after: document.getElementById('drop').classList.contains('over') };
    }, { bytes: good, list: names });

    assert.deepEqual(await dropFiles(['first.mid', 'second.txt', 'third.mid']), { over: true, taken: true, after: false });
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Following'));
    assert.deepEqual(await statusLine(page),
      { text: 'Following: first.mid (2 kicks, 2 snares). The 808 now lands on the kick.', bad: false });
    const kicks = await page.evaluate(() => window.__BW.pattern.notes.filter((n) => n.step % 16 === 0 || n.step % 16 === 8).length);
    assert.ok(kicks >= 2, 'the new pattern lands on the kicks');

    assert.deepEqual(await dropFiles(['notes.txt', 'first.mid']), { over: true, taken: true, after: false });
    assert.deepEqual(await statusLine(page),
      { text: 'That is not a MIDI file. Use the Drums MIDI from Chordmill (.mid).', bad: true });
    assert.equal((await followShown(page)).follow.name, 'first.mid', 'a refused file keeps the followed part');

    // A drag that leaves the window takes the highlight away; one without files never sets it.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'a.mid'));
      window.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, cancelable: true }));
    });
    assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), true);
    await page.evaluate(() => window.dispatchEvent(new DragEvent('dragleave', { relatedTarget: null })));
    assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), false);

    await page.click('#clearFollow');
    assert.deepEqual(await statusLine(page), { text: 'Not following any drums now.', bad: false });
    const box = await followShown(page);
    assert.deepEqual([box.follow, box.clear, box.on], [null, false, false]);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('Pick file inside the plug-in goes through its Open dialog', async () => {
  const cases = [
    { answer: '', status: 'No file picked.', bad: false, follows: false },
    { answer: { name: 'Beat 7.mid', data: GOOD.toString('base64') },
      status: 'Following: Beat 7.mid (2 kicks, 2 snares). Press Make 808.', bad: false, follows: true },
    { answer: { data: GOOD.toString('base64') },
      status: 'Following: drums.mid (2 kicks, 2 snares). Press Make 808.', bad: false, follows: true },
    { answer: { name: 'x.mid', data: '***' }, status: 'Could not read that file.', bad: true, follows: false },
    { answer: { name: 'x.mid', data: 5 }, status: 'No file picked.', bad: false, follows: false },
  ];
  await pages.each(cases, { bridge: true }, async ({ page, errors }, c) => {
    await started(page);
    await page.evaluate((a) => { window.__bridge.answers.bwPickMidi = a; }, c.answer);
    const from = await logLength(page);
    await page.click('#pickMidi');
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    assert.deepEqual(await statusLine(page), { text: c.status, bad: c.bad }, JSON.stringify(c.answer));
    assert.equal((await followShown(page)).follow !== null, c.follows);
    const sent = (await callsFrom(page, from)).map((x) => x.name);
    assert.deepEqual(sent, c.follows ? ['bwPickMidi', 'bwSetState'] : ['bwPickMidi']);
    assert.deepEqual(errors, []);
  }, 3);
});
