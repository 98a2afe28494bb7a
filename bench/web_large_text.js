// The page converting a 1 GiB text in the machine's Chromium: the file is read from disk in slices
// by the worker, so the module's memory must stay small (under 64 MiB) whatever the size, and the
// database leaves it as Blob parts, or through the origin-private file system. The memory (the
// proportional set size) of the tab, which is its renderer (the page and its workers) and what the
// browser's own process holds beyond its idle size (the page's Blobs), and of all of Chromium's
// processes, is given idle, at its highest while converting (sampled every 250 ms) and once the
// database is made. The time is given beside the native program's at one thread on the same file
// in the same run, the floor.
//   node bench/web_large_text.js [SIZE_MIB]   (after ./build.sh web; needs tests/web's npm packages)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { places, openPage, runWithBrowser, processMemory } = require('../tests/web/harness');

const where = places();
const mib = Number(process.argv[2] || 1024);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-large-'));
const source = path.join(work, 'large.txt');
// Text of varied words, compressing as prose does (about a third), written a MiB at a time.
const words = fs.readFileSync(path.join(where.fixtures, 'README.md'), 'utf8').split(/\s+/);
let line = '';
for (let i = 0; line.length < (1 << 20); i++) line += words[(i * 7919) % words.length] + (i % 13 === 12 ? '\n' : ' ');
const block = Buffer.from(line).subarray(0, 1 << 20);
const fd = fs.openSync(source, 'w');
for (let i = 0; i < mib; i++) fs.writeSync(fd, block);
fs.closeSync(fd);

runWithBrowser(where, work, undefined, async (browser, server) => {
  let start = process.hrtime.bigint();
  execFileSync(where.korvane, ['convert', source, '--threads', '1', '-o', path.join(work, 'native.hdb')]);
  const native = Number(process.hrtime.bigint() - start) / 1e9;

  const { page } = await openPage(browser, server.url);
  await (await page.$('#files')).uploadFile(source);
  await page.waitForFunction(() => {
    const output = document.querySelector('#items .output');
    return output && output.value !== '';
  }, { timeout: 0 });
  const before = await page.evaluate(() => page.worker.request('memory').done);
  const idleProcesses = processMemory(browser);
  const measure = () => {
    const now = processMemory(browser);
    return { tab: now.renderer + Math.max(0, now.browser - idleProcesses.browser), all: now.browser + now.renderer + now.other };
  };
  const idle = measure();
  let highest = idle;
  const sampler = setInterval(() => {
    const now = measure();
    highest = { tab: Math.max(highest.tab, now.tab), all: Math.max(highest.all, now.all) };
  }, 250);
  start = process.hrtime.bigint();
  await page.click('#convert');
  await page.waitForSelector('#items li.converted, #items li.failed', { timeout: 0 });
  const browserTime = Number(process.hrtime.bigint() - start) / 1e9;
  clearInterval(sampler);
  const done = measure();
  // Memory never shrinks back, so what it holds now is the most the conversion took.
  const after = await page.evaluate(() => page.worker.request('memory').done);
  const size = await page.$eval('#items a.download', (a) => fetch(a.href).then((r) => r.blob()).then((b) => b.size));
  const nativeSize = fs.statSync(path.join(work, 'native.hdb')).size;
  console.log(`text: ${mib} MiB; database: ${size} bytes (native: ${nativeSize})`);
  console.log(`module memory: ${before.bytes / 1048576} MiB before, ${after.bytes / 1048576} MiB after`);
  // Idle workers are let go after two seconds.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const later = measure();
  for (const [what, key] of [['the tab', 'tab'], ['all of Chromium', 'all']]) {
    console.log(`memory of ${what}: ${idle[key].toFixed(0)} MiB idle, ${Math.max(highest[key], done[key]).toFixed(0)} MiB at most ` +
      `while converting, ${done[key].toFixed(0)} MiB with the database made, ${later[key].toFixed(0)} MiB 3 s later`);
  }
  console.log(`native, 1 thread: ${native.toFixed(1)} s; browser: ${browserTime.toFixed(1)} s; ratio ${(browserTime / native).toFixed(2)}`);
  if (size !== nativeSize || after.bytes >= 64 * 1048576) process.exitCode = 1;
});
