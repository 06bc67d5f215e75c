'use strict';
// Pages for the update bar and suggestion dialog tests: the page shell with the update module and the two
// screen pieces, started by a small screen of the test's own; a stand-in for the framework's side of the
// web view bridge; and a guard that keeps every request of the browser on loopback.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { serveFiles, launchHeadless, collectErrors, REPO_ROOT } = require('./harness.js');
const { startService } = require('./service.js');
const { withServiceHost } = require('../../web/assemble.js');

const SCRIPTS = ['engine.js', 'enginebw.js', 'update.js', 'screen/update-bar.js', 'screen/suggest-box.js'];

// The screen the pieces are given: storage, the bridge client, the page settings, and `ui` and `hostDesc`
// from window.testScreen, which a test may change at any time.
const SCREEN = `
(function () {
  var backend = window.__JUCE__ && window.__JUCE__.backend;
  var PLUG = null;
  if (backend) {
    var nextId = 1;
    var waiting = {};
    backend.addEventListener('__juce__complete', function (e) {
      var done = waiting[e.promiseId];
      if (done) { delete waiting[e.promiseId]; done(e.result); }
    });
    PLUG = {
      call: function (name) {
        var args = Array.prototype.slice.call(arguments, 1);
        var id = nextId++;
        return new Promise(function (resolve) {
          waiting[id] = resolve;
          backend.emitEvent('__juce__invoke', { name: name, params: args, resultId: id });
        });
      }
    };
  }
  window.testScreen = window.testScreen || { ui: { style: 'trap' }, hostDesc: '' };
  var screen = {
    CFG: Object.assign({ version: '0.2.0' }, BW_CONFIG),
    PLUG: PLUG,
    store: {
      get: function (k) { try { return localStorage.getItem(k); } catch (e) { return null; } },
      set: function (k, t) { try { localStorage.setItem(k, t); } catch (e) {} }
    },
    send: function () { return PLUG ? PLUG.call.apply(PLUG, arguments) : Promise.resolve(); },
    status: function () {},
    get ui() { return window.testScreen.ui; },
    get hostDesc() { return window.testScreen.hostDesc; }
  };
  var bar = createUpdateBar(screen);
  createSuggestBox(screen);
  bar.checkForUpdate();
})();
`;

function inline(source) {
  return '<script>\n' + source.replace(/\s*$/, '\n') + '</script>';
}

// The page shell with the update module and the two pieces, started by the screen above. BW_CONFIG takes
// the keys of window.testConfig, which an init script may set.
function piecePage(serviceHost) {
  const scripts = [
    inline('var BW_CONFIG = Object.assign({ "version": "0.2.0" }, window.testConfig);'),
    ...SCRIPTS.map((name) => inline(fs.readFileSync(path.join(REPO_ROOT, 'web', name), 'utf8'))),
    inline(SCREEN),
  ];
  const shell = fs.readFileSync(path.join(REPO_ROOT, 'web', 'shell.html'), 'utf8');
  return withServiceHost(shell.replace('<!-- @scripts -->', () => scripts.join('\n')), serviceHost);
}

// Runs in the page before its scripts: the framework's bridge object, answering every native call with
// `answers[name]`, else true, once the call has returned; no page timer is involved, so it answers under a
// paused clock too. Calls land in window.bridgeCalls.
function installBridge(answers) {
  var listeners = {};
  window.bridgeCalls = [];
  window.__JUCE__ = {
    backend: {
      addEventListener: function (id, fn) {
        (listeners[id] = listeners[id] || []).push(fn);
        return [id, fn];
      },
      removeEventListener: function () {},
      emitEvent: function (id, payload) {
        if (id !== '__juce__invoke') return;
        var call = JSON.parse(JSON.stringify(payload));
        window.bridgeCalls.push({ name: call.name, params: call.params });
        var result = Object.prototype.hasOwnProperty.call(answers, call.name) ? answers[call.name] : true;
        queueMicrotask(function () {
          (listeners.__juce__complete || []).forEach(function (fn) { fn({ promiseId: call.resultId, result: result }); });
        });
      }
    }
  };
}

// Runs in the page before its scripts: window.fetchLog gets one entry per fetch call, at the call, marked
// `done` once the call has settled, so a test knows whether and when a page load asked.
function logFetches() {
  var fetch = window.fetch;
  window.fetchLog = [];
  window.fetch = function () {
    var entry = { url: String(arguments[0]), done: false };
    window.fetchLog.push(entry);
    var settled = function () { entry.done = true; };
    var request = fetch.apply(this, arguments);
    request.then(settled, settled);
    return request;
  };
}

// Lets requests to 127.0.0.1 through and refuses every other one, recording its address in `refused`.
function guardLoopback(context, refused) {
  return context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    refused.push(url.href);
    return route.abort();
  });
}

// A browser and a server of the piece page for one test file. open() gives the page in a fresh context
// (empty storage) with: the bridge stand-in when `bridge` is given (the answers by name), Playwright's
// clock paused at `time` when given, and window.testConfig and window.testScreen from `config` and `screen`.
async function startPieces(serviceHost) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'bw-pieces-'));
  await fsp.writeFile(path.join(dir, 'index.html'), piecePage(serviceHost));
  const files = await serveFiles(dir);
  const browser = await launchHeadless();
  const refused = [];
  const contexts = [];

  async function open({ bridge, time, config, screen, viewport = { width: 900, height: 700 } } = {}) {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport, deviceScaleFactor: 1 });
    contexts.push(context);
    await guardLoopback(context, refused);
    const page = await context.newPage();
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const errors = collectErrors(page);
    await page.addInitScript((values) => Object.assign(window, values), { testConfig: config, testScreen: screen });
    await page.addInitScript(logFetches);
    if (bridge) await page.addInitScript(installBridge, bridge);
    if (time !== undefined) {
      await page.clock.install({ time: time - 60000 });
      await page.clock.pauseAt(time);
    }
    await page.goto(files.url('index.html'), { waitUntil: 'load' });
    return {
      page,
      origin: files.origin,
      requests,
      // The browser reports an error status or a failed load on its own; the page itself adds nothing.
      errors: () => errors.filter((e) => !e.startsWith('Failed to load resource')),
    };
  }

  // Closes the contexts opened so far; for each test's clean-up, also after a failure.
  async function closePages() {
    while (contexts.length) await contexts.pop().close();
  }

  return {
    open,
    closePages,
    refused,
    close: async () => {
      await closePages();
      await browser.close();
      await files.close();
      await fsp.rm(dir, { recursive: true, force: true });
    },
  };
}

// The hooks of a test file of the pieces: the stand-in service and the pieces started before its tests and
// closed after them; after each test its pages closed and no request gone beyond loopback. `started` is
// given the service and the pieces once they run.
function usePieces(started) {
  let service;
  let pieces;

  test.before(async () => {
    service = await startService();
    pieces = await startPieces(service.host);
    started(service, pieces);
  });

  test.after(async () => {
    await pieces.close();
    await service.close();
  });

  test.afterEach(async () => {
    await pieces.closePages();
    assert.deepEqual(pieces.refused, [], 'requests beyond loopback');
  });
}

// Waits until check() gives a truthy value, polled from here (the page's own timers may be under
// Playwright's clock); until() does so for fn(arg) in the page.
async function waitFor(check, what) {
  for (let i = 0; i < 250; i++) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('timed out waiting for ' + what);
}

function until(page, fn, arg, what = String(fn)) {
  return waitFor(() => page.evaluate(fn, arg), what);
}

module.exports = { startPieces, usePieces, installBridge, guardLoopback, waitFor, until };
