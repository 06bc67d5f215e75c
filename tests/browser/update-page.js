'use strict';
// Pages for the update bar and suggestion dialog tests: the page markup with the update module and the two
// screen pieces, started by a small screen of the test's own; a stand-in for the framework's side of the
// web view bridge; and a guard that keeps every request of the browser on loopback.
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { serveFiles, REPO_ROOT } = require('./harness.js');
const { withServiceHost } = require('../../web/assemble.js');

const SHELL = path.join(__dirname, 'fixtures', 'update-shell.html');
const SCRIPTS = ['engine.js', 'enginebw.js', 'update.js', 'screen/update-bar.js', 'screen/suggest-box.js'];

// The screen the pieces are given: storage, the bridge client, the page settings, `ui` and `hostDesc`.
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

// The test page: the markup, BW_CONFIG (`config`), the modules and pieces, and the test's screen state.
function piecePage({ serviceHost, config = { version: '0.2.0' }, screen = { ui: { style: 'trap' }, hostDesc: '' } }) {
  const scripts = [
    inline('var BW_CONFIG = ' + JSON.stringify(config) + ';\nwindow.testScreen = ' + JSON.stringify(screen) + ';'),
    ...SCRIPTS.map((name) => inline(fs.readFileSync(path.join(REPO_ROOT, 'web', name), 'utf8'))),
    inline(SCREEN),
  ];
  const page = fs.readFileSync(SHELL, 'utf8').replace('<!-- @scripts -->', () => scripts.join('\n'));
  return withServiceHost(page, serviceHost);
}

// Runs in the page before its scripts: the framework's bridge object, answering every native call at once
// (in a later task, as the framework does) with `answers[name]`, else true. Calls land in window.bridgeCalls.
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

// Lets requests to 127.0.0.1 through and refuses every other one, recording its address.
async function guardLoopback(context) {
  const refused = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    refused.push(url.href);
    return route.abort();
  });
  return refused;
}

const openPages = [];

// Serves `html` from a server of its own (so each page starts with empty storage) and opens it, with the
// bridge stand-in when `bridge` is given and Playwright's clock installed at `time` when given.
async function openPage(browser, { html, bridge, time }) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'bw-page-'));
  await fsp.writeFile(path.join(dir, 'index.html'), html);
  const files = await serveFiles(dir);
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  if (bridge) await page.addInitScript(installBridge, bridge);
  if (time !== undefined) {
    await page.clock.install({ time: time - 60000 });
    await page.clock.pauseAt(time);
  }
  const opened = {
    page,
    origin: files.origin,
    requests,
    close: async () => {
      await page.close();
      await files.close();
      await fsp.rm(dir, { recursive: true, force: true });
    },
  };
  openPages.push(opened);
  await page.goto(files.url('index.html'), { waitUntil: 'load' });
  return opened;
}

// Closes every page openPage opened and its server; for a test's clean-up, also after a failure.
async function closePages() {
  while (openPages.length) await openPages.pop().close();
}

// Waits until fn(arg) in the page gives a truthy value; polled from here, since the page's own timers may be
// under Playwright's clock.
async function until(page, fn, arg, what = String(fn)) {
  for (let i = 0; i < 250; i++) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('timed out waiting for ' + what);
}

module.exports = { piecePage, installBridge, guardLoopback, openPage, closePages, until };
