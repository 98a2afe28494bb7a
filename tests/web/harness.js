// What the browser test and the screenshot share: the page's folder served on 127.0.0.1, the
// machine's own Chromium started headless, the Linux program for the expected bytes, and a small
// PNG reader for `korvane preview`'s pictures.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');

// Where things are: the page (build/web/site), the Linux program (build/korvane) and the test
// pictures (../shared/fixtures). Each may be given in the environment; a missing one fails.
function places() {
  const site = process.env.KORVANE_WEB_SITE || path.join(root, 'build', 'web', 'site');
  const korvane = process.env.KORVANE_LINUX_KORVANE || path.join(root, 'build', 'korvane');
  const fixtures = process.env.KORVANE_FIXTURES_DIR || path.join(root, '..', 'shared', 'fixtures');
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

// A static server of `folder` on 127.0.0.1 at a free port; resolves to {url, close}.
function serve(folder) {
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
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

// Runs the Linux program; returns {status, stdout, stderr}.
function korvane(program, args) {
  const run = spawnSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
  return { status: run.status, stdout: String(run.stdout), stderr: String(run.stderr) };
}

// An 8-bit gray, non-interlaced PNG (what `korvane preview` writes) as {width, height, pixels}.
function readGrayPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 0 || body[12] !== 0) throw new Error(`${file}: not an 8-bit gray PNG`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; x++) {
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * width + x] = (line[x] + predictor) & 0xFF;
    }
  }
  return { width, height, pixels };
}

// The pixels of a region of a gray picture, row by row.
function region(picture, left, width, height) {
  const out = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    picture.pixels.copy(out, y * width, y * picture.width + left, y * picture.width + left + width);
  }
  return out;
}

module.exports = { places, serve, launch, openPage, runWithBrowser, korvane, readGrayPng, region };
