// The page with what most people drop first, phone photos, in the machine's Chromium, against the
// native program on the same files in the same run (the floor):
//   - ten 4032 × 3024 JPEGs: from picking them to every preview drawn, then Convert to the zip's
//     link; against `korvane convert -j2` of the ten;
//   - one 8000 × 6000 JPEG and a raw file of RAW_MIB MiB (a text), each picked and converted,
//     against `korvane convert -j1`.
// For each: the time and its ratio to the floor, the longest task on the page's thread (a long
// task observer), and the memory of all of Chromium's processes (proportional set size) after the
// work and after Remove all, beside the idle page's.
//   node bench/web_photos.js [RAW_MIB]   (after ./build.sh web and the Linux build; needs
//                                         tests/web's npm packages and ImageMagick's convert)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { places, openPage, runWithBrowser, browserMemory } = require('../tests/web/harness');

const where = places();
const rawMib = Number(process.argv[2] || 256);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-photos-'));

// A photo-like picture: smooth fractal clouds with some grain, enlarged from a small one (quick to
// make), saved as a phone does (quality 90).
function photo(name, width, height, seed) {
  const file = path.join(work, name);
  execFileSync('convert', ['-seed', String(seed), '-size', `${width / 8}x${height / 8}`, 'plasma:fractal',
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
  const start = process.hrtime.bigint();
  execFileSync(where.korvane, ['convert', ...files, '-j', String(threads), '--no-progress', '-d', out]);
  const time = seconds(start);
  fs.rmSync(out, { recursive: true, force: true });
  return time;
}

// The longest task the page's thread ran since the last call, in ms.
async function longestTask(page) {
  return page.evaluate(() => {
    const longest = window.benchLongest || 0;
    window.benchLongest = 0;
    return longest;
  });
}

async function freshPage(browser, server) {
  const { page } = await openPage(browser, server.url);
  await page.evaluate(() => {
    window.benchLongest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.benchLongest = Math.max(window.benchLongest, entry.duration);
    }).observe({ type: 'longtask' });
  });
  return page;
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

function row(work, time, floor, longest, memory) {
  console.log(`| ${work} | ${time.toFixed(2)} s | ${floor.toFixed(2)} s | ${(time / floor).toFixed(2)} | ${longest.toFixed(0)} ms | ${memory} |`);
}

runWithBrowser(where, work, undefined, async (browser, server) => {
  console.log(`${os.cpus().length} cores; raw file ${rawMib} MiB`);
  console.log('| work | page | native | ratio | longest main-thread task | Chromium memory (PSS) |');
  console.log('|---|---|---|---|---|---|');
  const floorTen = native(photos, 2);
  const floorBig = native([big], 1);
  const floorRaw = native([raw], 1);

  let page = await freshPage(browser, server);
  const idle = browserMemory(browser);
  let start = process.hrtime.bigint();
  await pick(page, photos);
  await page.waitForFunction(() => document.querySelectorAll('#items li.previewed').length === 10, { timeout: 0, polling: 50 });
  const previews = seconds(start);
  const previewMemory = browserMemory(browser);
  start = process.hrtime.bigint();
  await convertAndWait(page, 10);
  const converted = seconds(start);
  const longest = await longestTask(page);
  const doneMemory = browserMemory(browser);
  await page.click('#clear');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const removedMemory = browserMemory(browser);
  row('ten 4032 × 3024 JPEGs: previews, then convert and zip (native `-j2`)', previews + converted, floorTen, longest,
    `idle ${idle.toFixed(0)} MiB, previews ${previewMemory.toFixed(0)}, converted ${doneMemory.toFixed(0)}, after Remove all ${removedMemory.toFixed(0)}`);
  console.log(`  (previews ${previews.toFixed(2)} s, convert and zip ${converted.toFixed(2)} s)`);
  await page.close();

  for (const [label, file, floor, previewed] of [['one 8000 × 6000 JPEG: preview, then convert (native `-j1`)', big, floorBig, true],
    [`a ${rawMib} MiB text (native \`-j1\`)`, raw, floorRaw, false]]) {
    page = await freshPage(browser, server);
    start = process.hrtime.bigint();
    await pick(page, [file]);
    if (previewed) await page.waitForSelector('#items li.previewed', { timeout: 0 });
    else await page.waitForFunction(() => document.querySelector('#items .output') && document.querySelector('#items .output').value !== '');
    await convertAndWait(page, 1);
    const time = seconds(start);
    const memory = browserMemory(browser);
    const task = await longestTask(page);
    await page.click('#clear');
    await new Promise((resolve) => setTimeout(resolve, 2000));
    row(label, time, floor, task, `${memory.toFixed(0)} MiB, after Remove all ${browserMemory(browser).toFixed(0)}`);
    await page.close();
  }
});
