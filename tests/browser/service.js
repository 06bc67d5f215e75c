'use strict';
// A stand-in for the maker's web service on 127.0.0.1: HTTPS with a throwaway certificate made for the run,
// answering the version endpoint and taking suggestions, with the cross-origin headers a public service of
// this kind sends so that a page on another origin may read its answers. Every request is recorded.
const fs = require('node:fs');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const LATEST_PATH = '/chordmill/api/latest';
const SUGGEST_PATH = '/chordmill/api/suggest';

const CORS = { 'Access-Control-Allow-Origin': '*' };
const PREFLIGHT = Object.assign({
  'Access-Control-Allow-Methods': 'GET, POST',
  'Access-Control-Allow-Headers': 'Content-Type',
  'Access-Control-Max-Age': '600',
}, CORS);

let certificate = null;

// A self-signed certificate for 127.0.0.1, made once per test process with Debian's openssl.
function loopbackCertificate() {
  if (certificate) return certificate;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-cert-'));
  try {
    const key = path.join(dir, 'key.pem');
    const cert = path.join(dir, 'cert.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
    { stdio: 'ignore' });
    certificate = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
    return certificate;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A reply is { status, body, type, delayMs } (body: a text, or a value sent as JSON), 'hang' (never answers) or
// 'drop' (closes the connection unanswered). `latest` and `suggest` are a reply or a function of the
// recorded request giving one; tests set them at any time. `options` may give the `port` to listen on
// (a free one when absent) and the `certificate` ({ key, cert }) to serve (the loopback one when absent).
function startService(options) {
  const port = (options && options.port) || 0;
  const credentials = (options && options.certificate) || loopbackCertificate();
  const requests = [];
  const service = {
    requests,
    latest: { status: 404, body: '' },
    suggest: { status: 200, body: { ok: true } },
    origin: null,
    host: null,
    posts: () => requests.filter((r) => r.method === 'POST' && r.path === SUGGEST_PATH),
    checks: () => requests.filter((r) => r.method === 'GET' && r.path.split('?')[0] === LATEST_PATH),
    close: null,
  };

  function answer(req, res, reply) {
    if (reply === 'hang') return;
    if (reply === 'drop') {
      req.socket.destroy();
      return;
    }
    if (reply.delayMs) {
      setTimeout(() => answer(req, res, Object.assign({}, reply, { delayMs: 0 })), reply.delayMs);
      return;
    }
    const body = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
    const type = reply.type || (typeof reply.body === 'string' ? 'text/plain; charset=utf-8' : 'application/json');
    res.writeHead(reply.status || 200, Object.assign({ 'Content-Type': type, 'Cache-Control': 'no-store' }, CORS));
    res.end(body);
  }

  const server = https.createServer(credentials, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const request = { method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') };
      requests.push(request);
      if (req.method === 'OPTIONS') {
        res.writeHead(204, PREFLIGHT).end();
        return;
      }
      const route = req.url.split('?')[0];
      let reply = { status: 404, body: 'not found' };
      if (req.method === 'GET' && route === LATEST_PATH) reply = service.latest;
      else if (req.method === 'POST' && route === SUGGEST_PATH) reply = service.suggest;
      if (typeof reply === 'function') reply = reply(request);
      answer(req, res, reply);
    });
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      service.host = `127.0.0.1:${server.address().port}`;
      service.origin = `https://${service.host}`;
      service.close = () => new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      });
      resolve(service);
    });
  });
}

// An address on 127.0.0.1 where nothing listens, so a connection to it is refused.
function refusedOrigin() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const port = probe.address().port;
      probe.close(() => resolve(`https://127.0.0.1:${port}`));
    });
  });
}

module.exports = { startService, refusedOrigin, LATEST_PATH, SUGGEST_PATH };
