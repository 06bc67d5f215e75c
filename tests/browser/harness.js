'use strict';
// Browser test harness: Debian's Chromium, headless, in a fresh profile, and a static file server of the
// test's own on localhost. Both are closed by the caller (or by withBrowser).
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic',
];

const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.mid': 'audio/midi',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// The file a request path names below root, or null when it lies outside root.
function fileFor(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath.split('?')[0]);
  } catch (e) {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const file = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
  return file === root || file.startsWith(root + path.sep) ? file : null;
}

function sendFile(req, res, file, root) {
  fs.stat(file, (statError, stat) => {
    if (statError || !stat.isFile()) {
      // The browser asks for an icon by itself; its absence is no error of the page under test.
      if (file === path.join(root, 'favicon.ico')) res.writeHead(204).end();
      else res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const type = MIME_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': stat.size, 'Cache-Control': 'no-store' });
    if (req.method === 'HEAD') res.end();
    else fs.createReadStream(file).pipe(res);
  });
}

// Serves the files below root (default: the repository) on 127.0.0.1 at a free port.
// Resolves to { origin, url(relativePath), close() }.
function serveFiles(root = REPO_ROOT) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = fileFor(base, req.url);
    if (!file) res.writeHead(403, { 'Content-Type': 'text/plain' }).end('forbidden');
    else sendFile(req, res, file, base);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        url: (relativePath) => origin + '/' + relativePath.split(path.sep).join('/').replace(/^\/+/, ''),
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

// Launches headless Chromium in a new temporary profile. Resolves to { context, newPage(), close() };
// close() ends the browser and removes the profile folder.
async function launchBrowser(options = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install -y chromium`);
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'bw-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, Object.assign({
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    }, options));
  } catch (e) {
    await fsp.rm(profile, { recursive: true, force: true });
    throw e;
  }
  return {
    context,
    newPage: () => context.newPage(),
    close: async () => {
      try {
        await context.close();
      } finally {
        await fsp.rm(profile, { recursive: true, force: true });
      }
    },
  };
}

// Launches headless Chromium without a profile of its own: each test then takes a fresh context
// (storage, clock and init scripts are per context). Resolves to the playwright Browser.
function launchHeadless(options = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install -y chromium`);
  return chromium.launch(Object.assign({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS }, options));
}

// Collects the page's uncaught errors and console errors, for a test to assert on.
function collectErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack ? e.stack : e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`${m.text()} (${m.location().url || 'page'})`);
  });
  return errors;
}

// Runs fn({ browser, server }) with a browser and a server of the repository, closing both afterwards.
async function withBrowser(fn, options = {}) {
  const server = await serveFiles(options.root);
  try {
    const browser = await launchBrowser(options.launch);
    try {
      return await fn({ browser, server });
    } finally {
      await browser.close();
    }
  } finally {
    await server.close();
  }
}

module.exports = { REPO_ROOT, serveFiles, launchBrowser, launchHeadless, collectErrors, withBrowser };
