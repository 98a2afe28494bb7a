// The page with what most people drop first, phone photos, in the machine's Chromium, against the
// native program on the same files in the same run (the floor):
//   - ten 4032 × 3024 JPEGs: from picking them to every preview drawn, then Convert to the zip's
//     link; against `korvane convert -j2` of the ten;
//   - one 8000 × 6000 JPEG and a raw file of RAW_MIB MiB (a text), each picked and converted,
//     against `korvane convert -j1`.
// For each: the time and its ratio to the floor, the longest the page's thread was held (the
// longest gap between the runs of a timer of 0 ms that starts itself again: what a person feels
// as a freeze; headless Chromium reports no long tasks to an observer), and the memory (proportional set size): the tab's, which is its renderer (the
// page and its workers) and what the browser's own process holds beyond its idle size (the page's
// Blobs), at its highest while the work ran (sampled every 100 ms), after it and after Remove all;
// and all of Chromium's processes beside it.
//   node bench/web_photos.js [RAW_MIB] [CORES]   (after ./build.sh web and the Linux build; needs
//                                                 tests/web's npm packages and ImageMagick's convert)
// CORES runs the browser and the native program on that many of the machine's cores (taskset) and
// has the page see that many (navigator.hardwareConcurrency): the project's machines have 2.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { places, runWithBrowser, browserProcesses, processMemory } = require('../tests/web/harness');

const where = places();
const rawMib = Number(process.argv[2] || 256);
const cores = Number(process.argv[3] || 0);
const pinned = cores ? ['taskset', '-c', `0-${cores - 1}`] : [];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-photos-'));

// A photo-like picture: smooth fractal clouds with some grain, enlarged from a small one (quick to
// make), saved as a phone does (quality 90).
function photo(name, width, height, seed) {
  const file = path.join(work, name);
  execFileSync('/usr/bin/convert', ['-seed', String(seed), '-size', `${width / 8}x${height / 8}`, 'plasma:fractal',
    '-resize', `${width}x${height}!`, '-attenuate', '0.3', '+noise', 'Gaussian', '-quality', '90', file]);
  return file;
}

const photos = [];
for (let i = 0; i < 10; i++) photos.push(photo(`photo-${i}.jpg`, 4032, 3024, i + 1));
const big = photo('big.jpg', 8000, 6000, 99);
const raw = path.join(work, 'raw.txt');
{
  const words = fs.readFileSync(path.join(where.fixtures, 'README.md'), 'utf8').split(/\s+/);
  let line = '';
  for (let i = 0; line.length < (1 << 20); i++) line += words[(i * 7919) % words.length] + (i % 13 === 12 ? '\n' : ' ');
  const block = Buffer.from(line).subarray(0, 1 << 20);
  const fd = fs.openSync(raw, 'w');
  for (let i = 0; i < rawMib; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
}

function seconds(start) { return Number(process.hrtime.bigint() - start) / 1e9; }

function native(files, threads) {
  const out = fs.mkdtempSync(path.join(work, 'native-'));
  const command = [...pinned, where.korvane, 'convert', ...files, '-j', String(threads), '--no-progress', '-d', out];
  const start = process.hrtime.bigint();
  execFileSync(command[0], command.slice(1));
  const time = seconds(start);
  fs.rmSync(out, { recursive: true, force: true });
  return time;
}

// Keeps every process of the browser, those it starts later too (they inherit it), on the cores.
function pin(browser) {
  if (!cores) return;
  for (const pid of browserProcesses(browser)) execFileSync('taskset', ['-a', '-p', '-c', `0-${cores - 1}`, String(pid)]);
}

// The longest the page's thread was held since the last call, in ms.
async function longestTask(page) {
  return page.evaluate(() => {
    const longest = window.benchLongest || 0;
    window.benchLongest = 0;
    return longest;
  });
}

// A timer of 0 ms that starts itself again, on the page's thread: the longest gap between two
// of its runs is the longest the thread was held.
function watchThePagesThread() {
  window.benchLongest = 0;
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    window.benchLongest = Math.max(window.benchLongest, now - last);
    last = now;
    setTimeout(tick, 0);
  };
  tick();
}

async function freshPage(browser, server) {
  const opened = await browser.newPage();
  // The page counts its workers as its script starts.
  if (cores) await opened.evaluateOnNewDocument((n) => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => n }), cores);
  await opened.goto(server.url);
  await opened.waitForSelector('body.ready');
  await opened.evaluate(watchThePagesThread);
  await longestTask(opened);
  return opened;
}

// The tab's memory and the whole browser's, in MiB, against the browser's own idle process.
function memory(browser, idle) {
  const now = processMemory(browser);
  return { tab: now.renderer + Math.max(0, now.browser - idle.browser), all: now.browser + now.renderer + now.other };
}

// Samples the memory while `work` runs; resolves to its result and the highest tab and whole.
async function sampled(browser, idle, work) {
  let highest = memory(browser, idle);
  const sampler = setInterval(() => {
    const now = memory(browser, idle);
    highest = { tab: Math.max(highest.tab, now.tab), all: Math.max(highest.all, now.all) };
  }, 100);
  try {
    const result = await work();
    return { result, highest };
  } finally {
    clearInterval(sampler);
  }
}

async function pick(page, files) {
  await (await page.$('#files')).uploadFile(...files);
}

async function convertAndWait(page, count) {
  await page.click('#convert');
  await page.waitForFunction((n) => document.querySelectorAll('#items li.converted').length === n &&
    (n === 1 || document.querySelector('#all a.download')), { timeout: 0, polling: 50 }, count);
  if (await page.$('#items li.failed')) throw new Error('a conversion failed in the page');
}

// Remove all, three seconds (idle workers go after two), and then once more after the browser
// is told that memory runs short (as the system tells it): the Blobs a page let go of are freed
// when its garbage is collected, and the browser keeps the originals it decoded in a cache, both
// in their own time, and give them back when memory is needed.
async function removeAll(page, browser, idle) {
  await page.click('#clear');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const removed = memory(browser, idle);
  const session = await page.target().createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await session.send('Memory.simulatePressureNotification', { level: 'critical' });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  return { removed, pressed: memory(browser, idle) };
}

const mib = (m) => `${m.tab.toFixed(0)} (${m.all.toFixed(0)})`;
const afterRemoval = (r) => `${mib(r.removed)}; memory short: ${mib(r.pressed)}`;

function row(label, time, floor, longest, highest, done, removed) {
  console.log(`| ${label} | ${time.toFixed(2)} s | ${floor.toFixed(2)} s | ${(time / floor).toFixed(2)} | ${longest.toFixed(0)} ms | ` +
    `${mib(highest)} | ${mib(done)} | ${afterRemoval(removed)} |`);
}

runWithBrowser(where, work, undefined, async (browser, server) => {
  pin(browser);
  console.log(`${cores || os.cpus().length} cores${cores ? ` of ${os.cpus().length}` : ''}; raw file ${rawMib} MiB; ` +
    'memory in MiB: the tab (all of Chromium)');
  console.log('| work | page | native | ratio | page\'s thread held at most | memory at most | after | after Remove all |');
  console.log('|---|---|---|---|---|---|---|---|');
  const floorTen = native(photos, 2);
  const floorBig = native([big], 1);
  const floorRaw = native([raw], 1);

  let page = await freshPage(browser, server);
  pin(browser);
  const idle = processMemory(browser);
  const idleAll = memory(browser, idle);
  console.log(`idle: ${mib(idleAll)}`);
  let start = process.hrtime.bigint();
  const { result: previews, highest: previewHighest } = await sampled(browser, idle, async () => {
    await pick(page, photos);
    await page.waitForFunction(() => document.querySelectorAll('#items li.previewed').length === 10, { timeout: 0, polling: 50 });
    return seconds(start);
  });
  start = process.hrtime.bigint();
  const { result: converted, highest: convertHighest } = await sampled(browser, idle, async () => {
    await convertAndWait(page, 10);
    return seconds(start);
  });
  const longest = await longestTask(page);
  const done = memory(browser, idle);
  const highest = { tab: Math.max(previewHighest.tab, convertHighest.tab), all: Math.max(previewHighest.all, convertHighest.all) };
  row('ten 4032 × 3024 JPEGs: previews, then convert and zip (native `-j2`)', previews + converted, floorTen, longest,
    highest, done, await removeAll(page, browser, idle));
  console.log(`  (previews ${previews.toFixed(2)} s, convert and zip ${converted.toFixed(2)} s)`);
  await page.close();

  for (const [label, file, floor, previewed] of [['one 8000 × 6000 JPEG: preview, then convert (native `-j1`)', big, floorBig, true],
    [`a ${rawMib} MiB text (native \`-j1\`)`, raw, floorRaw, false]]) {
    page = await freshPage(browser, server);
    start = process.hrtime.bigint();
    const { result: time, highest: most } = await sampled(browser, idle, async () => {
      await pick(page, [file]);
      if (previewed) await page.waitForSelector('#items li.previewed', { timeout: 0 });
      else await page.waitForFunction(() => document.querySelector('#items .output') && document.querySelector('#items .output').value !== '');
      await convertAndWait(page, 1);
      return seconds(start);
    });
    const after = memory(browser, idle);
    row(label, time, floor, await longestTask(page), most, after, await removeAll(page, browser, idle));
    await page.close();
  }
});
