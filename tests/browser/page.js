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

// Runs in the page before its scripts: the framework's side of the bridge. Every invoke is recorded in
// window.__bridge.log (with its answer once given); answers come from window.__bridge.answers, a task later,
// except for names in window.__bridge.held, which wait for window.__bridge.release(name).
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
      addEventListener: (id, fn) => { (listeners[id] = listeners[id] || []).push(fn); },
      emitEvent: (id, payload) => {
        if (id !== '__juce__invoke') return;
        const call = JSON.parse(JSON.stringify(payload));
        bridge.log.push({ type: 'call', name: call.name, params: call.params, resultId: call.resultId });
        if (bridge.held.includes(call.name)) (held[call.name] = held[call.name] || []).push(call);
        else setTimeout(() => complete(call, bridge.answers[call.name]), 0);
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
  async function open(o = {}) {
    const context = await browser.newContext(Object.assign(
      { viewport: { width: 900, height: 1400 }, deviceScaleFactor: 1, acceptDownloads: true }, o.context));
    const page = await context.newPage();
    const errors = collectErrors(page);
    if (o.bridge) {
      await page.addInitScript(bridgeStandIn, Object.assign({}, DEFAULT_ANSWERS, o.bridge === true ? {} : o.bridge));
    }
    if (o.held) await page.addInitScript((names) => { window.__bridge.held = names; }, o.held);
    if (o.clock) await page.clock.install(o.clock === true ? {} : o.clock);
    if (o.before) await o.before(page);
    await page.goto(served.url, { waitUntil: 'load' });
    return { page, context, errors, close: () => context.close() };
  }
  return {
    url: served.url,
    browser,
    open,
    close: async () => {
      await browser.close();
      await served.close();
    },
  };
}

module.exports = { startPage, servePage, DEFAULT_ANSWERS, DEFAULT_PARAMS };
