'use strict';
// Loads web/update.js under Node with the service host written in, as the page assembly writes it.
const fs = require('node:fs');
const path = require('node:path');
const { withServiceHost } = require('../../web/assemble.js');

const WEB = path.join(__dirname, '..', '..', 'web');

function loadUpdate(serviceHost) {
  const source = withServiceHost(fs.readFileSync(path.join(WEB, 'update.js'), 'utf8'), serviceHost);
  const mod = { exports: {} };
  const requireFromWeb = (name) => require(path.join(WEB, name));
  new Function('module', 'require', source)(mod, requireFromWeb);
  return mod.exports;
}

module.exports = { loadUpdate };
