'use strict';
// The screen in headless Chromium: a slider move over a 4-bar pattern (new pattern, controls, whole roll),
// one roll redraw at device pixel ratio 2 in a 2400 px window, and page start-up to built controls.
// Run: node bench/web/screen.bench.js
const { launchHeadless } = require('../../tests/browser/harness.js');
const { servePage } = require('../../tests/browser/page.js');

function stats(samples) {
  const s = samples.slice().sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p99: at(0.99), n: s.length };
}

function report(label, r) {
  console.log(`${label.padEnd(52)} median ${r.median.toFixed(3).padStart(7)} ms   p99 ${r.p99.toFixed(3).padStart(7)} ms   (n=${r.n})`);
}

// Marks the moment the screen has built its controls (the style buttons appear), before the page's scripts run.
function markControlsBuilt() {
  new MutationObserver((changes, observer) => {
    const styles = document.getElementById('styles');
    if (styles && styles.children.length > 0) {
      window.__controlsBuiltAt = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

async function sliderMoves(browser, url) {
  const context = await browser.newContext({ viewport: { width: 900, height: 1400 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.click('#bars button:nth-child(3)');
  const result = await page.evaluate(() => {
    const slider = document.getElementById('bounce');
    const ctx = document.getElementById('roll').getContext('2d');
    const script = [];
    const raster = [];
    for (let k = 0; k < 400; k++) {
      slider.value = String(k % 101);
      const start = performance.now();
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      script.push(performance.now() - start);
      ctx.getImageData(0, 0, 1, 1); // the recorded drawing rasterised
      raster.push(performance.now() - start);
    }
    return { script: script.slice(100), raster: raster.slice(100) };
  });
  await context.close();
  return { script: stats(result.script), raster: stats(result.raster) };
}

async function redraws(browser, url) {
  const context = await browser.newContext({ viewport: { width: 2400, height: 1400 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.goto(url);
  await page.click('#bars button:nth-child(3)');
  await page.click('#make');
  const result = await page.evaluate(() => {
    const canvas = document.getElementById('roll');
    const ctx = canvas.getContext('2d');
    const script = [];
    const raster = [];
    for (let k = 0; k < 400; k++) {
      const start = performance.now();
      window.dispatchEvent(new Event('resize')); // the roll's redraw, nothing else listens
      script.push(performance.now() - start);
      ctx.getImageData(0, 0, 1, 1);
      raster.push(performance.now() - start);
    }
    return { script: script.slice(100), raster: raster.slice(100), size: [canvas.width, canvas.height] };
  });
  await context.close();
  return { script: stats(result.script), raster: stats(result.raster), size: result.size };
}

// Time from the start of the page's navigation to its built controls, over repeated loads in one tab (as the
// web view loads the page each time the window opens).
async function startUps(browser, url) {
  const context = await browser.newContext({ viewport: { width: 900, height: 1400 } });
  const page = await context.newPage();
  await page.addInitScript(markControlsBuilt);
  const samples = [];
  for (let k = 0; k < 12; k++) {
    await page.goto(url, { waitUntil: 'load' });
    samples.push(await page.evaluate(() => window.__controlsBuiltAt));
  }
  await context.close();
  return stats(samples.slice(2));
}

async function main() {
  const served = await servePage();
  const browser = await launchHeadless();
  try {
    const s = await sliderMoves(browser, served.url);
    report('slider input, 4-bar pattern (regen + roll)', s.script);
    report('  the same, with the roll rasterised', s.raster);
    const r = await redraws(browser, served.url);
    report(`roll redraw, ratio 2, 2400 px window (${r.size.join(' x ')} px)`, r.script);
    report('  the same, with the roll rasterised', r.raster);
    report('start-up to controls built (plain browser)', await startUps(browser, served.url));
  } finally {
    await browser.close();
    await served.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
