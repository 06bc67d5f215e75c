'use strict';
// Start-up of the assembled page: in a plain browser, and with a stand-in for the plug-in's side of the bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage, started, callsFrom, statusLine, DEFAULT_PARAMS } = require('./page.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

// A one-bar stored pattern as the plug-in keeps it, with a row too short to be a note.
const STORED_UI = '{"v":1,"style":"drill","mode":"major","bars":1,"locked":[0],"key":2,"seed":77,"bounce":0.2,' +
  '"slides":0.9,"space":0.1,"chords":["IV"],"bpm":null,"follow":null}';
const STORED_PATTERN = JSON.stringify({
  v: 1, bars: 1, len: 1920, bpm: 142, style: 'drill',
  notes: [[0, 230, 38, 110, 0], [240, 290, 40, 0, 1], [5, 6], [600, 100, 43]],
});
const STORED_PARAMS = Object.assign({}, DEFAULT_PARAMS, { tune: 2, decay: 3, preset: 3, sound: 0 });

test('a plain browser builds every control, makes, draws and never reaches for a bridge', async () => {
  const { page, errors, close } = await pages.open();
  try {
    const built = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const probe = document.createElement('iframe');
      document.body.appendChild(probe);
      const own = Object.getOwnPropertyNames(window).filter((k) => !/^\d+$/.test(k) && !(k in probe.contentWindow));
      probe.remove();
      return {
        styles: [...$('styles').children].map((b) => [b.firstChild.textContent, b.lastChild.textContent,
          b.getAttribute('aria-pressed')]),
        bars: [...$('bars').children].map((b) => [b.textContent, b.getAttribute('aria-pressed')]),
        keys: [...$('key').options].map((o) => o.value + o.text).join(' '),
        key: $('key').value,
        bpm: [$('bpm').value, $('bpm').disabled],
        params: [...$('params').querySelectorAll('input')].map((s) => [s.id, s.min, s.max, s.step,
          s.getAttribute('aria-label'), document.getElementById(s.id.slice(2) + 'V').textContent]),
        presets: [...$('preset').options].map((o) => o.value + o.text),
        cols: [...$('barsCols').children].map((c) => [c.querySelector('.bar-l').textContent,
          [...c.querySelector('select').options].map((o) => o.value).join(','),
          c.querySelector('select').getAttribute('aria-label'), c.querySelector('button').textContent,
          c.querySelector('button').disabled]),
        sound: [$('soundOn').textContent, $('soundInfo').textContent],
        where: $('where').textContent,
        edInfo: $('edInfo').textContent,
        noteCount: $('noteCount').textContent,
        globals: own.filter((k) => !['BW_CONFIG', 'Engine', 'Boomwright', 'BWCore', 'CMUpdate'].includes(k)),
        seed: window.__BW.ui.seed,
      };
    });
    assert.deepEqual(built.styles, [
      ['Trap', '140 BPM', 'true'], ['Drill', '142 BPM', 'false'], ['Plugg', '150 BPM', 'false'],
      ['Rage', '160 BPM', 'false'], ['Boom Bap', '90 BPM', 'false'], ['Detroit', '100 BPM', 'false'],
    ]);
    assert.deepEqual(built.bars, [['1 bar', 'false'], ['2 bars', 'true'], ['4 bars', 'false']]);
    assert.equal(built.keys, '0C 1C# 2D 3D# 4E 5F 6F# 7G 8G# 9A 10A# 11B');
    assert.equal(built.key, '9');
    assert.deepEqual(built.bpm, ['140', false]);
    assert.deepEqual(built.params, [
      ['p_tune', '-12', '12', '0.1', 'Tune in st', '-12.0 st'], ['p_glide', '0', '300', '1', 'Glide in ms', '0 ms'],
      ['p_decay', '0.1', '4', '0.05', 'Decay in s', '0.10 s'], ['p_punch', '0', '100', '1', 'Punch in %', '0 %'],
      ['p_drive', '0', '100', '1', 'Drive in %', '0 %'], ['p_tone', '200', '8000', '50', 'Tone in Hz', '200 Hz'],
      ['p_sub', '0', '100', '1', 'Sub in %', '0 %'],
    ]);
    assert.deepEqual(built.presets, ['0Clean', '1Hard', '2Distorted', '3Long', '4Short', '5Detroit']);
    assert.deepEqual(built.cols, [
      ['Bar 1', 'i,bIII,iv,v,bVI,bVII', 'Chord for bar 1', 'Lock bar', true],
      ['Bar 2', 'i,bIII,iv,v,bVI,bVII', 'Chord for bar 2', 'Lock bar', true],
    ]);
    assert.deepEqual(built.sound, ['Built-in sound: On', 'Using your own 808? Turn this off so you only hear yours.']);
    assert.equal(built.where, 'Press Make 808 to start.');
    assert.equal(built.edInfo, '');
    assert.equal(built.noteCount, '');
    assert.deepEqual(built.globals, ['__BW'], 'the screen binds only __BW');
    assert.ok(Number.isInteger(built.seed) && built.seed >= 0 && built.seed < 2 ** 31);

    await page.click('#make');
    const made = await page.evaluate(() => ({
      notes: window.__BW.pattern.notes.length,
      count: document.getElementById('noteCount').textContent,
      status: document.getElementById('status').textContent,
      where: document.getElementById('where').textContent,
      enabled: ['another', 'play', 'drag', 'save'].map((id) => !document.getElementById(id).disabled),
      locks: [...document.querySelectorAll('#barsCols button')].map((b) => b.disabled),
      readOnly: (() => { try { window.__BW.pattern = null; } catch (e) { /* strict: throws */ } return !!window.__BW.pattern; })(),
    }));
    assert.ok(made.notes > 0);
    assert.equal(made.count, made.notes + ' notes');
    assert.match(made.status, new RegExp('^Trap 808, ' + made.notes + ' notes(, \\d+ slides?)?\\.$'));
    assert.equal(made.where, 'Trap, A minor, 140 BPM. Stopped');
    assert.deepEqual(made.enabled, [true, true, true, true]);
    assert.deepEqual(made.locks, [false, false]);
    assert.equal(made.readOnly, true);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('start-up asks for the state, position, parameters and host name, one after another, and sends nothing',
  async () => {
    const { page, errors, close } = await pages.open({ bridge: true });
    try {
      await started(page);
      await page.waitForTimeout(150);
      const log = await page.evaluate(() => window.__bridge.log.map((e) => e.type + ' ' + e.name));
      const firstCall = log.findIndex((e) => e.startsWith('call'));
      assert.ok(log.indexOf('listen bwPos') < firstCall && log.indexOf('listen bwParams') < firstCall,
        'both event handlers are registered before the first question');
      assert.deepEqual(log.slice(firstCall), [
        'call bwGetState', 'answer bwGetState', 'call bwGetPos', 'answer bwGetPos',
        'call bwGetParams', 'answer bwGetParams', 'call bwHostName', 'answer bwHostName',
      ]);
      const calls = await callsFrom(page);
      assert.deepEqual(calls.map((c) => c.params), [[], [], [], []]);
      assert.deepEqual(await statusLine(page), { text: '', bad: false });
      assert.equal(await page.evaluate(() => window.__BW.pattern), null);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

test('a stored state with a pattern comes back exactly, and nothing goes back to the plug-in', async () => {
  const { page, errors, close } = await pages.open({
    bridge: { bwGetState: { ui: STORED_UI, pattern: STORED_PATTERN, params: STORED_PARAMS } },
  });
  try {
    await started(page);
    await page.waitForTimeout(100);
    const shown = await page.evaluate(() => ({
      pattern: window.__BW.pattern,
      ui: window.__BW.ui,
      style: [...document.querySelectorAll('#styles button')].filter((b) => b.getAttribute('aria-pressed') === 'true')
        .map((b) => b.firstChild.textContent),
      key: document.getElementById('key').value,
      mode: document.getElementById('mode').value,
      chord: document.querySelector('#barsCols select').value,
      lock: document.querySelector('#barsCols button').textContent,
      where: document.getElementById('where').textContent,
      tune: document.getElementById('tuneV').textContent,
      decay: document.getElementById('p_decay').value,
      preset: document.getElementById('preset').value,
      sound: document.getElementById('soundOn').textContent,
      bounce: document.getElementById('bounceV').textContent,
    }));
    assert.deepEqual(shown.pattern, {
      style: 'drill', bars: 1, seed: 77, key: 2, mode: 'major', bpm: 142, chords: [],
      notes: [
        { t: 0, step: 0, n: 38, v: 110, d: 230, slide: false },
        { t: 240, step: 2, n: 40, v: 100, d: 290, slide: true },
        { t: 600, step: 5, n: 43, v: 100, d: 100, slide: false },
      ],
    });
    assert.equal(shown.ui.seed, 77);
    assert.deepEqual(
      [shown.style, shown.key, shown.mode, shown.chord, shown.lock, shown.where, shown.bounce],
      [['Drill'], '2', 'major', 'IV', 'Locked', 'Drill, D major, 142 BPM. Stopped', '20%']);
    // bwGetParams answers after bwGetState and its keys win over the state's params.
    assert.deepEqual([shown.tune, shown.decay, shown.preset, shown.sound],
      ['0.0 st', '1.2', '0', 'Built-in sound: On']);
    assert.deepEqual(await statusLine(page), { text: 'Back where you left off.', bad: false });
    const sent = (await callsFrom(page)).map((c) => c.name);
    assert.deepEqual(sent, ['bwGetState', 'bwGetPos', 'bwGetParams', 'bwHostName']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('stored states the page cannot use leave its own fresh state', async () => {
  const cases = [
    { name: 'pattern text that is no JSON', state: { ui: '', pattern: '{"bars":1,', params: {} }, notes: null },
    { name: 'three bars', state: { ui: '', pattern: '{"bars":3,"notes":[[0,100,33,100,0]]}' }, notes: null },
    { name: 'bars as a text', state: { ui: '', pattern: '{"bars":"2","notes":[[0,100,33,100,0]]}' }, notes: null },
    { name: 'no notes', state: { ui: '', pattern: '{"bars":2,"notes":[]}' }, notes: null },
    { name: 'a state that is no object', state: 'nothing', notes: null },
    { name: 'rows all too short', state: { ui: '', pattern: '{"bars":2,"notes":[[0,100],[5]]}' }, notes: [] },
    { name: 'a ui that is no text', state: { ui: { style: 'rage' }, pattern: '' }, notes: null },
  ];
  await pages.each(cases, (c) => ({ bridge: { bwGetState: c.state } }), async ({ page, errors }, c) => {
    await started(page);
    const got = await page.evaluate(() => ({
      notes: window.__BW.pattern && window.__BW.pattern.notes, style: window.__BW.ui.style,
      status: document.getElementById('status').textContent,
    }));
    assert.deepEqual(got.notes, c.notes, c.name);
    assert.equal(got.style, 'trap', c.name);
    assert.equal(got.status, c.notes ? 'Back where you left off.' : '', c.name);
    assert.deepEqual(errors, [], c.name);
  });
});

test('the controls work while start-up waits, and what the user made then outlives the stored state', async () => {
  const { page, errors, close } = await pages.open({
    bridge: { bwGetState: { ui: STORED_UI, pattern: STORED_PATTERN, params: STORED_PARAMS } },
    held: ['bwGetState'],
  });
  try {
    await page.click('#make');
    await page.waitForFunction(() => window.__bridge.log.some((e) => e.name === 'bwSetState'));
    const made = await page.evaluate(() => JSON.stringify(window.__BW.pattern));
    await page.evaluate(() => window.__bridge.release('bwGetState'));
    await started(page);
    const after = await page.evaluate(() => ({
      pattern: JSON.stringify(window.__BW.pattern), style: window.__BW.ui.style,
      status: document.getElementById('status').textContent,
      sound: document.getElementById('soundOn').textContent,
    }));
    assert.equal(after.pattern, made, 'the pattern the user made stays on screen');
    assert.equal(after.style, 'trap');
    assert.match(after.status, /^Trap 808, /);
    const sent = (await callsFrom(page)).map((c) => c.name);
    assert.deepEqual(sent, ['bwGetState', 'bwSetPattern', 'bwSetState', 'bwGetPos', 'bwGetParams', 'bwHostName']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a question the plug-in never answers leaves start-up waiting and the page working', async () => {
  const { page, errors, close } = await pages.open({ bridge: true, held: ['bwGetPos'] });
  try {
    await page.waitForFunction(() => window.__bridge.log.some((e) => e.name === 'bwGetPos'));
    await page.click('#make');
    await page.click('#bars button:first-child');
    const got = await page.evaluate(() => ({ bars: window.__BW.pattern.bars, log: window.__bridge.log.length }));
    assert.equal(got.bars, 1);
    const names = (await callsFrom(page)).map((c) => c.name);
    assert.deepEqual(names.slice(0, 2), ['bwGetState', 'bwGetPos']);
    assert.ok(!names.includes('bwGetParams'));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
