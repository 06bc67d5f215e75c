'use strict';
// The assembled page in headless Chromium: the page file written by web/assemble.js, served on localhost,
// opened in a fresh browser context per test, optionally with a stand-in for the web view's bridge.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serveFiles, launchHeadless, collectErrors } = require('./harness.js');
const { assemble } = require('../../web/assemble.js');

const DEFAULT_PARAMS = { tune: 0, glide: 80, decay: 1.2000000476837158, punch: 35, drive: 0, tone: 8000, sub: 15, preset: 0, sound: 1 };

// What the stand-in answers when a test gives nothing else: the answers of a fresh plug-in instance.
const DEFAULT_ANSWERS = {
  bwSetPattern: true,
  bwSetState: true,
  bwGetState: { ui: '', pattern: '', params: DEFAULT_PARAMS },
  bwPickMidi: '',
  bwTransport: true,
  bwSetParam: true,
  bwGetParams: DEFAULT_PARAMS,
  bwStartDrag: true,
  bwSaveFile: '',
  bwOpenUrl: true,
  bwHostName: 'Unknown',
  bwGetPos: { tick: 0, playing: false, host: false, bpm: 0 },
};

const CLOCK_START = Date.UTC(2026, 0, 1);

// Runs in the page before its scripts: the framework's side of the bridge. Every listener, invoke and answer is
// recorded in window.__bridge.log; answers come from window.__bridge.answers, asynchronously (in a microtask, so
// a test's fake clock does not hold them), except for names in window.__bridge.held, which wait for
// window.__bridge.release(name).
function bridgeStandIn(answers) {
  const listeners = {};
  const held = {};
  const bridge = {
    answers: answers,
    held: [],
    log: [],
    calls: () => bridge.log.filter((e) => e.type === 'call'),
    emit: (id, payload) => (listeners[id] || []).forEach((fn) => fn(payload)),
    release: (name, result) => {
      const waiting = held[name] || [];
      delete held[name];
      waiting.forEach((w) => complete(w, result === undefined ? bridge.answers[name] : result));
      return waiting.length;
    },
  };
  function complete(call, result) {
    bridge.log.push({ type: 'answer', name: call.name });
    bridge.emit('__juce__complete', { promiseId: call.resultId, result: JSON.parse(JSON.stringify(result === undefined ? null : result)) });
  }
  window.__bridge = bridge;
  window.__JUCE__ = {
    backend: {
      addEventListener: (id, fn) => {
        bridge.log.push({ type: 'listen', name: id });
        (listeners[id] = listeners[id] || []).push(fn);
      },
      emitEvent: (id, payload) => {
        if (id !== '__juce__invoke') return;
        const call = JSON.parse(JSON.stringify(payload));
        bridge.log.push({ type: 'call', name: call.name, params: call.params, resultId: call.resultId });
        if (bridge.held.includes(call.name)) (held[call.name] = held[call.name] || []).push(call);
        else queueMicrotask(() => complete(call, bridge.answers[call.name]));
      },
    },
  };
}

// Writes the assembled page into a temporary folder and serves it. Resolves to { url, close }.
async function servePage(options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-page-'));
  fs.writeFileSync(path.join(dir, 'index.html'), assemble(options));
  const server = await serveFiles(dir);
  return {
    url: server.url('index.html'),
    close: async () => {
      await server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// One browser and one page server for a whole test file. open() gives a fresh page of the assembled file.
async function startPage(options = {}) {
  const served = await servePage(options);
  const browser = await launchHeadless();
  // The page's daily update check asks the maker's web service, which these tests never reach: unless the
  // page is built for a stand-in service on loopback, the service's version endpoint answers "nothing newer".
  const serviceHost = options.serviceHost || 'quillrock.com';
  const standIn = serviceHost.startsWith('127.0.0.1:');
  const isLatest = (url) => url.host === serviceHost && url.pathname === '/chordmill/api/latest';
  const nothingNewer = (route) => route.fulfill({
    status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{}',
  });
  async function open(o = {}) {
    const context = await browser.newContext(Object.assign(
      { viewport: { width: 900, height: 1400 }, deviceScaleFactor: 1, acceptDownloads: true }, o.context));
    if (!standIn) await context.route(isLatest, nothingNewer);
    const page = await context.newPage();
    const errors = collectErrors(page);
    if (o.bridge) {
      await page.addInitScript(bridgeStandIn, Object.assign({}, DEFAULT_ANSWERS, o.bridge === true ? {} : o.bridge));
    }
    if (o.held) await page.addInitScript((names) => { window.__bridge.held = names; }, o.held);
    if (o.clock) {
      // A fake clock that stands still: page time moves only by the test's runFor. It is installed a minute
      // early, since it runs on until the pause, and a loaded machine may take a while to get there.
      await page.clock.install({ time: CLOCK_START - 60000 });
      await page.clock.pauseAt(CLOCK_START + 1000);
    }
    if (o.before) await o.before(page);
    await page.goto(served.url, { waitUntil: 'load' });
    // reload() starts the page afresh in the same context (its init scripts and clock stay), which is much
    // quicker than a new context.
    const reload = async () => {
      errors.length = 0;
      await page.goto(served.url, { waitUntil: 'load' });
    };
    return { page, context, errors, reload, close: () => context.close() };
  }

  // Runs fn(opened, item) for every item, spread over `workers` pages at a time, each item on a freshly loaded
  // page. With options o an object, each worker reuses its page (reloaded per item); with o a function, each item
  // gets a page of its own opened with o(item). Rejects with the first failure.
  async function each(items, o, fn, workers = 4) {
    const queue = items.slice();
    async function worker() {
      let opened = null;
      try {
        while (queue.length > 0) {
          const item = queue.shift();
          if (typeof o === 'function') {
            if (opened) await opened.close();
            opened = await open(o(item));
          } else if (opened) {
            await opened.reload();
          } else {
            opened = await open(o);
          }
          await fn(opened, item);
        }
      } finally {
        if (opened) await opened.close();
      }
    }
    await Promise.all(Array.from({ length: Math.min(workers, items.length) }, worker));
  }

  return {
    url: served.url,
    browser,
    open,
    each,
    close: async () => {
      await browser.close();
      await served.close();
    },
  };
}

// Resolves once the page's start-up with the bridge has had its last answer (bwHostName).
function started(page) {
  return page.waitForFunction(() => window.__bridge.log.some((e) => e.type === 'answer' && e.name === 'bwHostName'));
}

// The calls recorded so far ({name, params}), from entry `from` of the log on.
async function callsFrom(page, from = 0) {
  return page.evaluate((k) => window.__bridge.log.slice(k).filter((e) => e.type === 'call')
    .map((e) => ({ name: e.name, params: e.params })), from);
}

function logLength(page) {
  return page.evaluate(() => window.__bridge.log.length);
}

// The text and bad flag of the status line.
function statusLine(page) {
  return page.evaluate(() => {
    const s = document.getElementById('status');
    return { text: s.textContent, bad: s.classList.contains('bad') };
  });
}

// A Standard MIDI File, format 0, of note-ons {tick, note, channel} (channel index, 9 = MIDI channel 10), each
// with a note-off a 16th later.
function drumMidi(hits, division = 96) {
  const events = [];
  hits.forEach((h) => {
    const ch = h.channel === undefined ? 9 : h.channel;
    events.push({ tick: h.tick, bytes: [0x90 | ch, h.note, 100] });
    events.push({ tick: h.tick + division / 4, bytes: [0x80 | ch, h.note, 0] });
  });
  events.sort((a, b) => a.tick - b.tick);
  const track = [];
  let last = 0;
  const vlq = (v) => {
    const out = [v & 0x7f];
    while ((v >>= 7) > 0) out.unshift((v & 0x7f) | 0x80);
    return out;
  };
  events.forEach((e) => {
    track.push(...vlq(e.tick - last), ...e.bytes);
    last = e.tick;
  });
  track.push(0, 0xff, 0x2f, 0);
  const u32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  return Buffer.from([
    0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, (division >> 8) & 255, division & 255,
    0x4d, 0x54, 0x72, 0x6b, ...u32(track.length), ...track,
  ]);
}

module.exports = {
  startPage, servePage, started, callsFrom, logLength, statusLine, drumMidi, DEFAULT_ANSWERS, DEFAULT_PARAMS,
};
