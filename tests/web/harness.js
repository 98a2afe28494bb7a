// What the browser test and the screenshot share: the page's folder served on 127.0.0.1, the
// machine's own Chromium started headless, the Linux program for the expected bytes, and
// `korvane preview`'s pictures read as gray pixels.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { PNG } = require('pngjs');

const root = path.resolve(__dirname, '..', '..');

// Where things are: the page (build/web/site), the Linux program (build/korvane) and the test
// pictures (tests/fixtures). Each may be given in the environment; a missing one fails.
function places() {
  const site = process.env.KORVANE_WEB_SITE || path.join(root, 'build', 'web', 'site');
  const korvane = process.env.KORVANE_LINUX_KORVANE || path.join(root, 'build', 'korvane');
  const fixtures = process.env.KORVANE_FIXTURES_DIR || path.join(root, 'tests', 'fixtures');
  const chromium = process.env.KORVANE_CHROMIUM || '/usr/bin/chromium';
  for (const [what, where] of [['the page', path.join(site, 'index.html')], ['the Linux korvane', korvane],
    ['the test pictures', fixtures], ['chromium', chromium]]) {
    if (!fs.existsSync(where)) throw new Error(`${what} not found at ${where}`);
  }
  return { site, korvane, fixtures, chromium };
}

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// A static server of `folder` on 127.0.0.1 at a free port; resolves to {url, close, requested}, the
// last the paths asked for so far.
function serve(folder) {
  const requested = [];
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requested.push(name);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    requested,
    close: () => new Promise((done) => {
      server.close(done);
      server.closeAllConnections();
    }),
  })));
}

async function launch(chromium, viewport = { width: 1100, height: 900 }) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    defaultViewport: viewport,
    // Root may not use Chromium's sandbox; the test's user data stays in a fresh temporary profile.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--no-default-browser-check'],
  });
}

// Opens the page and waits until its module answers.
async function openPage(browser, url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  await page.waitForSelector('body.ready');
  return { page, errors };
}

// A script against the page (the screenshot, the large-text benchmark): serves the site, starts
// the browser and runs `body(browser, server)`; then closes both and removes the folder `work`
// whatever happened. A failure is printed and the script ends with status 1.
function runWithBrowser(where, work, viewport, body) {
  (async () => {
    const server = await serve(where.site);
    const browser = await launch(where.chromium, viewport);
    try {
      await body(browser, server);
    } finally {
      await browser.close();
      await server.close();
      fs.rmSync(work, { recursive: true, force: true });
    }
  })().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

// The browser's processes: its own, and every one it started.
function browserProcesses(browser) {
  const pids = new Set([browser.process().pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const line of spawnSync('ps', ['-e', '-o', 'pid=,ppid=']).stdout.toString().trim().split('\n')) {
      const [pid, ppid] = line.trim().split(/\s+/).map(Number);
      if (pids.has(ppid) && !pids.has(pid)) {
        pids.add(pid);
        grew = true;
      }
    }
  }
  return [...pids];
}

// The proportional set size of the browser's processes in MiB, by kind: the browser's own process
// (which also keeps the pages' Blobs), the renderers (a page and its workers) and the rest (GPU,
// network, storage, the zygote).
function processMemory(browser) {
  const memory = { browser: 0, renderer: 0, other: 0 };
  for (const pid of browserProcesses(browser)) {
    try {
      const kind = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
      const kib = Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      memory[!kind ? 'browser' : kind[1] === 'renderer' ? 'renderer' : 'other'] += kib / 1024;
    } catch (e) { /* gone */ }
  }
  return memory;
}

// The proportional set size of all the browser's processes, in MiB.
function browserMemory(browser) {
  const memory = processMemory(browser);
  return memory.browser + memory.renderer + memory.other;
}

// Runs the Linux program; returns {status, stdout, stderr}.
function korvane(program, args) {
  const run = spawnSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
  return { status: run.status, stdout: String(run.stdout), stderr: String(run.stderr) };
}

// An 8-bit gray PNG (what `korvane preview` writes) as {width, height, pixels}, read by pngjs.
function readGrayPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file), { skipRescale: true });
  if (png.colorType !== 0 || png.depth !== 8) throw new Error(`${file}: not an 8-bit gray PNG`);
  // pngjs hands every picture over as RGBA; a gray one has equal red, green and blue.
  const pixels = Buffer.alloc(png.width * png.height);
  for (let i = 0; i < pixels.length; i++) pixels[i] = png.data[i * 4];
  return { width: png.width, height: png.height, pixels };
}

// The pixels of a region of a gray picture, row by row.
function region(picture, left, width, height) {
  const out = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    picture.pixels.copy(out, y * width, y * picture.width + left, y * picture.width + left + width);
  }
  return out;
}

module.exports = {
  places, serve, launch, openPage, runWithBrowser, browserProcesses, processMemory, browserMemory, korvane, readGrayPng, region,
};
