'use strict';
// Joins the page sources in web/ into the one self-contained page file, indexbw.html.
//   node web/assemble.js --out <file> [--service-host <host>]
// The shell (shell.html) holds the head, styles and body; `<!-- @scripts -->` marks where the scripts go and
// `<!-- @include name.html -->` inlines a markup fragment from web/. Every `@BOOMWRIGHT_SERVICE_HOST@` in the
// sources becomes the service host.
const fs = require('node:fs');
const path = require('node:path');

const WEB = __dirname;
const DEFAULT_SERVICE_HOST = 'quillrock.com';
const SERVICE_HOST_TOKEN = '@BOOMWRIGHT_SERVICE_HOST@';
const CONFIG_SCRIPT = 'var BW_CONFIG = {"version": "0.2.0"};';

// The page's scripts in their run order. The screen is one script joined from its pieces: every piece but the
// controller declares one factory function, and the controller, last, builds the screen and starts it.
const MODULES = ['engine.js', 'enginebw.js', 'update.js', 'corebw.js'];
const SCREEN_PIECES = [
  'screen/roll.js', 'screen/transport.js', 'screen/follow-box.js',
  'screen/update-bar.js', 'screen/suggest-box.js', 'screen/controller.js',
];

function read(name) {
  return fs.readFileSync(path.join(WEB, name), 'utf8');
}

function exists(name) {
  return fs.existsSync(path.join(WEB, name));
}

function inlineScript(source, name) {
  if (/<\/script/i.test(source)) throw new Error(name + ' holds "</script", which would end its inline script');
  return '<script>\n' + source.replace(/\s*$/, '\n') + '</script>';
}

function screenScript() {
  const pieces = SCREEN_PIECES.filter(exists);
  if (pieces.length === 0) return null;
  const body = pieces.map(function (name) { return '// ' + name + '\n' + read(name).replace(/\s*$/, '\n'); }).join('\n');
  return "(function () {\n'use strict';\n" + body + '})();\n';
}

// The source with the service host in place of its token. The host is written in lower case, as a web
// address's parser gives it back, so the page's comparisons with parsed links can match.
function withServiceHost(source, serviceHost) {
  if (!/^[a-z0-9.-]+(:[0-9]+)?$/.test(serviceHost)) throw new Error('bad service host: ' + serviceHost);
  return source.split(SERVICE_HOST_TOKEN).join(serviceHost);
}

function assemble(options) {
  const serviceHost = (options && options.serviceHost) || DEFAULT_SERVICE_HOST;

  const scripts = [inlineScript(CONFIG_SCRIPT, 'config')];
  for (const name of MODULES) if (exists(name)) scripts.push(inlineScript(read(name), name));
  const screen = screenScript();
  if (screen) scripts.push(inlineScript(screen, 'screen'));

  let page = read('shell.html').replace(/<!-- @include ([\w./-]+) -->/g, function (_, name) {
    return read(name).replace(/\s*$/, '');
  });
  if (page.indexOf('<!-- @scripts -->') < 0) throw new Error('shell.html has no <!-- @scripts --> marker');
  page = page.replace('<!-- @scripts -->', function () { return scripts.join('\n'); });
  page = withServiceHost(page, serviceHost);
  return page.replace(/\s*$/, '\n');
}

function main(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (argv[i] === '--out') options.out = argv[i + 1];
    else if (argv[i] === '--service-host') options.serviceHost = argv[i + 1];
    else throw new Error('unknown argument: ' + argv[i]);
  }
  if (!options.out) throw new Error('usage: node web/assemble.js --out <file> [--service-host <host>]');
  const page = assemble(options);
  fs.mkdirSync(path.dirname(path.resolve(options.out)), { recursive: true });
  // Rewritten only on a change, so the build does not recompile the embedded page needlessly.
  if (!fs.existsSync(options.out) || fs.readFileSync(options.out, 'utf8') !== page) fs.writeFileSync(options.out, page);
}

module.exports = { assemble, withServiceHost, MODULES, SCREEN_PIECES };

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write('assemble: ' + e.message + '\n');
    process.exit(1);
  }
}
