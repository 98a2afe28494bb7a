// The page in a real browser (the machine's Chromium, headless): files put on its file input get
// the fields the programs give them, pictures show the very pixels `korvane preview` draws, the
// databases it gives are byte for byte the Linux program's, a dropped database shows what
// `korvane inspect` shows and gives its payload back, and a cancelled conversion gives nothing
// while the next file still converts.
//   node page.test.js     (after ./build.sh web and the Linux build; see harness.js for the places)
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { test, before, after } = require('node:test');
const { places, serve, launch, openPage, korvane, readGrayPng, region } = require('./harness');

const where = places();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-web-'));
// A text to carry as bytes: the test pictures' own description, under a name the table types.
const text = path.join(work, 'fixtures-readme.txt');
fs.copyFileSync(path.join(where.fixtures, 'README.md'), text);
// The same text under a name longer than the 31 bytes a database keeps, cut where a character starts.
const longName = path.join(work, 'Grüße aus Köln – ein Straßenbahnhöfe.txt');
fs.copyFileSync(path.join(where.fixtures, 'README.md'), longName);
const sources = {
  jpeg: path.join(where.fixtures, 'jpeg', 'testorig.jpg'),
  png: path.join(where.fixtures, 'png', 'pngsuite', 'basn6a08.png'),  // colour with alpha
  text,
  damaged: path.join(where.fixtures, 'png', 'crashers', 'badcrc.png'),
};

let server;
let browser;
let page;
let errors;

before(async () => {
  server = await serve(where.site);
  browser = await launch(where.chromium);
  ({ page, errors } = await openPage(browser, server.url));
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  server = null;
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- in the page ----

function item(fileName) {
  return `#items > li:has(.file-name[data-test="${fileName}"])`;
}

// Marks each item's heading with its file name, so that selectors can find it.
async function markItems() {
  await page.evaluate(() => {
    for (const h of document.querySelectorAll('#items .file-name')) h.dataset.test = h.textContent;
  });
}

async function fields(fileName) {
  return page.$eval(item(fileName), (li) => ({
    type: li.querySelector('.type').value,
    name: li.querySelector('.name').value,
    output: li.querySelector('.output').value,
  }));
}

// A canvas's pixels as gray bytes (each pixel's red; green and blue must match it, alpha be opaque).
async function canvasGray(selector) {
  const { width, height, rgba } = await page.$eval(selector, (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
  const gray = Buffer.alloc(width * height);
  for (let i = 0; i < width * height; i++) {
    const [r, g, b, a] = rgba.slice(i * 4, i * 4 + 4);
    assert.ok(r === g && g === b && a === 255, `${selector}: pixel ${i} is not opaque gray`);
    gray[i] = r;
  }
  return { width, height, gray };
}

// The bytes behind a download link.
async function download(selector) {
  const base64 = await page.$eval(selector, async (link) => {
    const blob = await (await fetch(link.href)).blob();
    return new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.split(',')[1]);
      reader.readAsDataURL(blob);
    });
  });
  return Buffer.from(base64, 'base64');
}

// The error an item shows: the system's message and the detail beside it, brackets and all.
async function shownError(fileName) {
  return page.$eval(`${item(fileName)} .status .error`, (p) => p.textContent.trim());
}

// ---- the Linux program ----

function linuxError(source) {
  const run = korvane(where.korvane, ['convert', source, '-o', path.join(work, 'failed.hdb')]);
  assert.equal(run.status, 1);
  // "korvane: FILE: Unable to ... (detail)"
  return run.stderr.trim().slice(`korvane: ${source}: `.length);
}

function linuxDatabase(source, name) {
  const output = path.join(work, name);
  const run = korvane(where.korvane, ['convert', source, '-o', output]);
  assert.equal(run.status, 0, run.stderr);
  return output;
}

function linuxPreview(input) {
  const output = path.join(work, path.basename(input) + '.preview.png');
  const run = korvane(where.korvane, ['preview', input, '-o', output]);
  assert.equal(run.status, 0, run.stderr);
  return readGrayPng(output);
}

// The preview canvases of an item hold the pixels of `korvane preview INPUT`: the full-size
// bitmap at its left, the reduced one 8 pixels to its right.
async function assertPreview(fileName, input) {
  const expected = linuxPreview(input);
  const full = await canvasGray(`${item(fileName)} .full canvas`);
  const reduced = await canvasGray(`${item(fileName)} .reduced canvas`);
  assert.equal(full.width + 8 + reduced.width, expected.width);
  assert.equal(Math.max(full.height, reduced.height), expected.height);
  assert.ok(full.gray.equals(region(expected, 0, full.width, full.height)), `${fileName}: full-size pixels`);
  assert.ok(reduced.gray.equals(region(expected, full.width + 8, reduced.width, reduced.height)), `${fileName}: reduced pixels`);
}

// ---- the tests ----

const downloads = {};

test('picked files get the type, Helio name and output name the programs give them', async () => {
  const input = await page.$('#files');
  await input.uploadFile(sources.jpeg, sources.png, sources.text, sources.damaged, longName);
  await page.waitForFunction(() => [...document.querySelectorAll('#items .output')].every((f) => f.value !== '') &&
    document.querySelectorAll('#items .output').length === 5);
  await markItems();
  assert.deepEqual(await fields('testorig.jpg'), { type: 'GrayscaleFile2', name: 'testorig', output: 'testorig.hdb' });
  assert.deepEqual(await fields('basn6a08.png'), { type: 'GrayscaleFile2', name: 'basn6a08', output: 'basn6a08.hdb' });
  assert.deepEqual(await fields('fixtures-readme.txt'), { type: 'Text', name: 'fixtures-readme', output: 'fixtures-readme.hdb' });
  assert.deepEqual(await fields('badcrc.png'), { type: 'GrayscaleFile2', name: 'badcrc', output: 'badcrc.hdb' });
  // Byte 31 of the name is the second byte of "ß": the name ends before that character.
  const base = 'Grüße aus Köln – ein Straßenbahnhöfe';
  assert.deepEqual(await fields(path.basename(longName)), { type: 'Text', name: 'Grüße aus Köln – ein Stra', output: base + '.hdb' });
  // Everything a keyboard reaches or a screen reader names has a name.
  const unnamed = [];
  const walk = (node) => {
    if (['button', 'textbox', 'combobox', 'link', 'img', 'progressbar', 'checkbox'].includes(node.role) && !node.name) unnamed.push(node.role);
    for (const child of node.children || []) walk(child);
  };
  walk(await page.accessibility.snapshot());
  assert.deepEqual(unnamed, []);
  const list = await page.$$eval('#types option', (options) => options.map((o) => o.value));
  assert.deepEqual(list, ['BASIC', 'FontPDB', 'Frotz', 'GrayscaleFile2', 'Hugo', 'TADS', 'Text']);
});

test('a picture shows the pixels of korvane preview before it is converted', async () => {
  await page.waitForSelector(`${item('testorig.jpg')}.previewed`);
  await page.waitForSelector(`${item('basn6a08.png')}.previewed`);
  await assertPreview('testorig.jpg', sources.jpeg);
  await assertPreview('basn6a08.png', sources.png);
  assert.equal(await page.$eval(`${item('fixtures-readme.txt')} .pictures`, (d) => d.hidden), true);
  // A row is whole groups of 8 pixels, and the caption says why the width grew.
  assert.equal(await page.$eval(`${item('testorig.jpg')} .full figcaption`, (c) => c.textContent),
    'On the handheld, full size: 232 × 149 (227 padded to whole groups of 8 pixels)');
  assert.equal(await page.$eval(`${item('testorig.jpg')} .original figcaption`, (c) => c.textContent), 'Original: 227 × 149');
  // A JPEG's original is drawn from the module's decode, not decoded by the browser again; a PNG's
  // is the browser's.
  const shownBy = (name) => page.$eval(`${item(name)} .original`, (figure) => ({
    canvas: !figure.querySelector('canvas').hidden, img: !figure.querySelector('img').hidden && figure.querySelector('img').hasAttribute('src'),
    width: figure.querySelector('canvas').width,
  }));
  assert.deepEqual(await shownBy('testorig.jpg'), { canvas: true, img: false, width: 227 });
  assert.deepEqual(await shownBy('basn6a08.png'), { canvas: false, img: true, width: 300 });
  // A 32 × 32 picture is shown enlarged.
  assert.equal(await page.$eval(`${item('basn6a08.png')} .full canvas`, (c) => c.style.width), '128px');
});

test('a damaged picture shows the message and detail of the programs', async () => {
  await page.waitForSelector(`${item('badcrc.png')} .status .error`);
  assert.equal(await shownError('badcrc.png'), linuxError(sources.damaged));
});

test('Convert gives each database byte for byte as the Linux program writes it, and all in one zip', async () => {
  await page.click('#convert');
  await page.waitForFunction(() => [...document.querySelectorAll('#items > li')]
    .every((li) => li.classList.contains('converted') || li.classList.contains('failed')));
  for (const [source, name] of [[sources.jpeg, 'testorig.hdb'], [sources.png, 'basn6a08.hdb'], [sources.text, 'fixtures-readme.hdb'],
    [longName, path.basename(longName, '.txt') + '.hdb']]) {
    const selector = `${item(path.basename(source))} a.download`;
    assert.equal(await page.$eval(selector, (a) => a.download), name);
    downloads[name] = await download(selector);
    assert.ok(downloads[name].equals(fs.readFileSync(linuxDatabase(source, name))), `${name} differs from the Linux build's`);
  }
  // The damaged file failed on its own, with the same words, and stopped nothing.
  assert.equal(await shownError('badcrc.png'), linuxError(sources.damaged));
  assert.equal(await page.$eval('#summary', (s) => s.textContent), '4 converted, 1 failed');
  // Each link says which card it belongs to; each field names its file.
  assert.match(await page.$eval(`${item('testorig.jpg')} a.download`, (a) => a.getAttribute('aria-label')),
    /^Download testorig\.hdb \(.*\), made from testorig\.jpg$/);
  assert.equal(await page.$eval(`${item('fixtures-readme.txt')} .type`, (i) => i.getAttribute('aria-label')),
    'Helio File Type for fixtures-readme.txt');

  const zip = await download('#all a.download');
  const entries = {};
  // Made on Unix, with UTF-8 names: what Info-ZIP's unzip needs to read them as UTF-8.
  const central = zip.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02]));
  assert.equal(zip.readUInt16LE(central + 4) >> 8, 3);
  assert.equal(zip.readUInt16LE(central + 8) & 0x800, 0x800);
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50;) {
    const size = zip.readUInt32LE(at + 18);
    const nameLength = zip.readUInt16LE(at + 26);
    const name = zip.toString('utf8', at + 30, at + 30 + nameLength);
    entries[name] = zip.subarray(at + 30 + nameLength, at + 30 + nameLength + size);
    at += 30 + nameLength + size;
  }
  assert.deepEqual(Object.keys(entries).sort(), Object.keys(downloads).sort());
  for (const name of Object.keys(downloads)) assert.ok(entries[name].equals(downloads[name]), `zip entry ${name}`);
  // Every entry's CRC-32, made from its parts' while they were compressed, is its bytes'.
  const zipFile = path.join(work, 'all.zip');
  fs.writeFileSync(zipFile, zip);
  execFileSync('unzip', ['-tq', zipFile]);
  // Remove all lets the zip go, and with it the databases it holds.
  const zipUrl = await page.$eval('#all a.download', (a) => a.href);
  await page.click('#clear');
  assert.equal(await page.$('#all a.download'), null);
  assert.equal(await page.evaluate((url) => fetch(url).then(() => 'read', () => 'gone'), zipUrl), 'gone');
});

test('Convert pressed while a picture is still previewed takes the payload of its preview', async () => {
  await page.$eval('#clear', (button) => button.click());
  await (await page.$('#files')).uploadFile(sources.jpeg);
  await page.waitForSelector('#items .output');
  await page.waitForFunction(() => document.querySelector('#items .output').value !== '');
  await markItems();
  await page.click('#convert');
  await page.waitForSelector(`${item('testorig.jpg')}.converted`, { timeout: 0 });
  assert.ok(await page.$(`${item('testorig.jpg')}.previewed`));
  assert.ok((await download(`${item('testorig.jpg')} a.download`)).equals(fs.readFileSync(linuxDatabase(sources.jpeg, 'while-previewed.hdb'))));
});

test('a dropped database shows what korvane inspect shows, its pictures, and gives its payload back', async () => {
  await page.evaluate(async (databases) => {
    const transfer = new DataTransfer();
    for (const [name, base64] of Object.entries(databases)) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { 'testorig.hdb': downloads['testorig.hdb'].toString('base64'), 'fixtures-readme.hdb': downloads['fixtures-readme.hdb'].toString('base64') });
  await page.waitForFunction(() => [...document.querySelectorAll('#items > li.database .inspection dd')]
    .filter((dd) => dd.textContent.startsWith('ok')).length === 2);
  await markItems();

  for (const name of ['testorig.hdb', 'fixtures-readme.hdb']) {
    const file = path.join(work, name);
    const [expected] = JSON.parse(korvane(where.korvane, ['inspect', '--json', file]).stdout);
    const shown = await page.$eval(`${item(name)} .inspection`, (dl) => {
      const rows = {};
      const terms = dl.querySelectorAll('dt');
      for (const dt of terms) rows[dt.textContent] = dt.nextElementSibling.textContent;
      return rows;
    });
    assert.equal(shown.Name, expected.name);
    assert.equal(shown.Type, expected.type);
    assert.equal(shown.Records, String(expected.recordCount));
    assert.equal(shown.Payload, `${expected.payloadLength} bytes`);
    assert.equal(shown.Verdict, 'ok: every record verified');
    const bitmaps = (expected.bitmaps || []).map((b) => `${b.columns} × ${b.rows} (${b.groupsPerRow} groups of 8 pixels per row), ${b.length} bytes`);
    assert.deepEqual([shown['Full-size bitmap'], shown['Reduced bitmap']].filter(Boolean), bitmaps);
    const records = await page.$$eval(`${item(name)} tbody tr`, (rows) => rows.map((tr) =>
      [...tr.children].map((td) => td.textContent)));
    assert.deepEqual(records, expected.records.map((r) => [r.index, r.offset, r.prefix, r.stored]
      .map(String).concat(r.index === 0 ? '"ZDOC" header' : String(r.piece))));
  }
  await assertPreview('testorig.hdb', path.join(work, 'testorig.hdb'));
  assert.equal(await page.$eval(`${item('fixtures-readme.hdb')} .pictures`, (d) => d.hidden), true);

  await page.click(`${item('fixtures-readme.hdb')} .extract`);
  await page.waitForSelector(`${item('fixtures-readme.hdb')} .status a.download`);
  assert.equal(await page.$eval(`${item('fixtures-readme.hdb')} .status a.download`, (a) => a.download), 'fixtures-readme.txt');
  assert.ok((await download(`${item('fixtures-readme.hdb')} .status a.download`)).equals(fs.readFileSync(sources.text)));
});

test('a long conversion shows its progress; Cancel gives nothing and the next file still converts', async () => {
  await page.click('#clear');
  // A text large enough that its conversion outlasts the half second before progress is shown,
  // with every worker compressing it: 1.5 GiB (it is cancelled long before its end).
  await page.evaluate((readme) => {
    const block = new TextEncoder().encode('The quick brown fox jumps over the lazy dog. '.repeat(23831));
    const parts = new Array(1536).fill(block);
    const transfer = new DataTransfer();
    transfer.items.add(new File(parts, 'long.txt'));
    transfer.items.add(new File([readme], 'short.txt'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, fs.readFileSync(sources.text, 'utf8'));
  await page.waitForFunction(() => [...document.querySelectorAll('#items .output')].every((f) => f.value !== '') &&
    document.querySelectorAll('#items .output').length === 2);
  await markItems();
  await page.click('#convert');
  const cancel = await page.waitForSelector(`${item('long.txt')} .status button.cancel`, { timeout: 0 });
  // The bar says how far it is in numbers.
  await page.waitForFunction((selector) => /^\d+ %$/.test(document.querySelector(selector).getAttribute('aria-valuetext') || ''),
    { timeout: 0 }, `${item('long.txt')} .status progress`);
  await cancel.click();
  await page.waitForSelector(`${item('short.txt')}.converted`, { timeout: 0 });
  assert.equal(await page.$eval(`${item('long.txt')} .status`, (s) => s.textContent), 'Cancelled: nothing was written.');
  assert.equal(await page.$(`${item('long.txt')} a.download`), null);
  const shortDatabase = linuxDatabase(sources.text, 'fixtures-readme.hdb');
  // The same bytes under another name would differ only in the stored name: compare past the header's name.
  const shown = await download(`${item('short.txt')} a.download`);
  assert.equal(shown.toString('latin1', 0, 6), 'short\0');
  assert.ok(shown.subarray(32).equals(fs.readFileSync(shortDatabase).subarray(32)));
  assert.deepEqual(errors, []);
});

// Sets an input's value as typing does.
async function type(selector, value) {
  await page.$eval(selector, (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

test('a file of no known type waits for one; what is stored and named otherwise than typed is said', async () => {
  await page.click('#clear');
  const csv = path.join(work, 'data.csv');
  fs.writeFileSync(csv, 'a,b\n1,2\n');
  // The command line refuses the same file without --type.
  const refused = korvane(where.korvane, ['convert', csv, '-o', path.join(work, 'data.hdb')]);
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /no type is known for the extension '\.csv'; pass --type TYPE/);
  await (await page.$('#files')).uploadFile(csv, sources.text);
  await page.waitForFunction(() => [...document.querySelectorAll('#items .output')].every((f) => f.value !== '') &&
    document.querySelectorAll('#items .output').length === 2);
  await markItems();
  assert.equal((await fields('data.csv')).type, '');
  const note = "No type is known for the extension '.csv'; choose a Helio File Type.";
  assert.equal(await page.$eval(`${item('data.csv')} .type-note`, (p) => p.hidden ? '' : p.textContent), note);
  await type(`${item('fixtures-readme.txt')} .output`, '../notes');
  await type(`${item('fixtures-readme.txt')} .name`, 'A name longer than thirty-one bytes');
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#summary').textContent === '1 converted, 1 failed');
  assert.equal(await shownError('data.csv'), note);
  // Said once: the status takes the words of the note beside the field.
  assert.equal(await page.$eval(`${item('data.csv')} .type-note`, (p) => p.hidden), true);
  assert.equal(await page.$(`${item('data.csv')} a.download`), null);
  // Without ".hdb" as typed, without the folder (as a zip's entry would be), and the name as the
  // database keeps it.
  assert.equal(await page.$eval(`${item('fixtures-readme.txt')} a.download`, (a) => a.download), 'notes');
  assert.deepEqual(await page.$$eval(`${item('fixtures-readme.txt')} .status .note`, (ps) => ps.map((p) => p.textContent)), [
    'Stored name: “A name longer than thirty-one b” (a database keeps 31 bytes of its name).',
    'The file is named “notes”, without .hdb, as typed.',
    'Saved as “notes”: a downloaded file\'s name has no drive or folder, nor any of < > : " | ? *.']);
  // Given a type, it converts as the command line does with --type.
  await type(`${item('data.csv')} .type`, 'Text');
  assert.equal(await page.$eval(`${item('data.csv')} .type-note`, (p) => p.hidden), true);
  assert.equal(await page.$(`${item('data.csv')} .status .error`), null);
  await page.click('#convert');
  await page.waitForSelector(`${item('data.csv')}.converted`);
  const expected = path.join(work, 'data.hdb');
  assert.equal(korvane(where.korvane, ['convert', csv, '--type', 'Text', '-o', expected]).status, 0);
  assert.ok((await download(`${item('data.csv')} a.download`)).equals(fs.readFileSync(expected)));
});

test('a UTF-8 text is stored in Windows-1252 when its box is ticked, as korvane convert --text-encoding stores it', async () => {
  await page.$eval('#clear', (button) => button.click());
  // Curly quotes, the euro sign, an en dash, a ligature (stored as "fi") and two characters the
  // code page lacks (each stored as "?"), with Windows line endings.
  const utf8 = path.join(work, 'Notizen “Köln”.txt');
  fs.writeFileSync(utf8, '“Grüße” – 5 €\r\nﬁne 中文\r\n');
  const ascii = path.join(work, 'plain.txt');
  fs.writeFileSync(ascii, 'plain ASCII text\n');
  const latin1 = path.join(work, 'latin1.txt');
  fs.writeFileSync(latin1, Buffer.from('na\xEFve caf\xE9\n', 'latin1'));
  await (await page.$('#files')).uploadFile(utf8, ascii, latin1);
  await page.waitForFunction(() => document.querySelectorAll('#items .output').length === 3);
  await markItems();
  const name = path.basename(utf8);
  await page.waitForSelector(`${item(name)} .encoding:not([hidden])`);
  const box = `${item(name)} .encoding input`;
  assert.equal(await page.$eval(box, (input) => input.checked), true);
  assert.equal(await page.$eval(box, (input) => input.getAttribute('aria-label')),
    `Store ${name} in the handheld's character set, Windows-1252`);
  // Neither an ASCII text nor one that is not UTF-8 offers it.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  assert.equal(await page.$eval(`${item('plain.txt')} .encoding`, (p) => p.hidden), true);
  assert.equal(await page.$eval(`${item('latin1.txt')} .encoding`, (p) => p.hidden), true);

  const expected = path.join(work, 'utf8-1252.hdb');
  const cli = korvane(where.korvane, ['convert', utf8, '--text-encoding', 'windows-1252', '-o', expected]);
  assert.equal(cli.status, 0, cli.stderr);
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#summary').textContent === '3 converted');
  assert.ok((await download(`${item(name)} a.download`)).equals(fs.readFileSync(expected)), 'converted text differs');
  // The count, as the command line says it.
  const note = cli.stderr.trim().slice(`korvane: ${utf8}: `.length);
  assert.match(note, /^3 characters that Windows-1252 lacks were stored/);
  assert.deepEqual(await page.$$eval(`${item(name)} .status .note`, (ps) => ps.map((p) => p.textContent)), [note + '.']);
  for (const source of [ascii, latin1]) {
    const bytes = await download(`${item(path.basename(source))} a.download`);
    assert.ok(bytes.equals(fs.readFileSync(linuxDatabase(source, path.basename(source, '.txt') + '.hdb'))), source);
  }

  // Unticked, the bytes go in unchanged.
  await page.click(box);
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#summary').textContent === '3 converted');
  await page.waitForFunction((selector) => document.querySelector(selector), {}, `${item(name)} a.download`);
  const unchanged = linuxDatabase(utf8, 'utf8-bytes.hdb');
  assert.ok((await download(`${item(name)} a.download`)).equals(fs.readFileSync(unchanged)), 'unticked text differs');
  assert.deepEqual(await page.$$eval(`${item(name)} .status .note`, (ps) => ps.length), 0);
});

test('a picture too large to preview says so and converts all the same', async () => {
  await page.$eval('#clear', (button) => button.click());
  // A WebP animation whose canvas is 16384 x 16384 pixels, in 94 bytes.
  const large = path.join(where.fixtures, 'crafted', 'animation-canvas-16384.webp');
  await (await page.$('#files')).uploadFile(large);
  await page.waitForSelector('#items li .preview-note:not([hidden])', { timeout: 0 });
  await markItems();
  const name = path.basename(large);
  assert.equal(await page.$eval(`${item(name)} .preview-note`, (p) => p.textContent),
    'Unable to preview a picture this large (16384 x 16384); it converts all the same.');
  assert.equal(await page.$eval(`${item(name)} .pictures`, (d) => d.hidden), true);
  assert.equal(await page.$eval(`${item(name)} .status`, (d) => d.textContent), '');
  await page.click('#convert');
  await page.waitForSelector(`${item(name)}.converted`, { timeout: 0 });
  assert.ok((await download(`${item(name)} a.download`)).equals(fs.readFileSync(linuxDatabase(large, 'large.hdb'))));
  assert.equal(await page.$eval(`${item(name)} .preview-note`, (p) => p.hidden), false);
});

test('a large photo is decoded by two workers at once, and converts to the Linux program\'s bytes', async () => {
  await page.$eval('#clear', (button) => button.click());
  // The requests the page sends its workers from here on.
  await page.evaluate(() => {
    const post = Worker.prototype.postMessage;
    window.sentOps = [];
    window.unwatch = () => { Worker.prototype.postMessage = post; };
    Worker.prototype.postMessage = function (message, transfer) {
      if (message && message.op) window.sentOps.push(message.op);
      return post.call(this, message, transfer);
    };
  });
  const large = path.join(where.fixtures, 'jpeg', 'testlarge.jpg');
  await (await page.$('#files')).uploadFile(large);
  await page.waitForSelector('#items li.previewed', { timeout: 0 });
  await markItems();
  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  assert.equal((await page.evaluate(() => window.sentOps)).includes('decodeRows'), cores >= 2);
  // Its original is drawn from both parts' colours.
  assert.equal(await page.$eval(`${item('testlarge.jpg')} .original figcaption`, (c) => c.textContent), 'Original: 5120 × 3360');
  assert.equal(await page.$eval(`${item('testlarge.jpg')} .original canvas`, (c) => c.hidden), false);
  await page.click('#convert');
  await page.waitForSelector(`${item('testlarge.jpg')}.converted`, { timeout: 0 });
  assert.ok((await download(`${item('testlarge.jpg')} a.download`)).equals(fs.readFileSync(linuxDatabase(large, 'testlarge.hdb'))));
  await page.evaluate(() => window.unwatch());
});

// A build whose libraries have libheif gives the page a second module with the HEIF decoders.
const heifModule = fs.existsSync(path.join(where.site, 'korvane-heif.js'));
const heif = path.join(where.fixtures, 'heif');

test('HEIC and AVIF pictures fetch the HEIF decoders when added, and show and convert upright as the Linux program does them',
  { skip: !heifModule && 'the page was built without the HEIF decoders' }, async () => {
    await page.$eval('#clear', (button) => button.click());
    // Every picture so far was read without them.
    assert.ok(!server.requested.some((name) => name.startsWith('/korvane-heif')), 'fetched before a HEIF picture');
    // The sideways photo's file turns it once, and its Exif orientation must not turn it again.
    const photos = ['testorig.heic', 'sideways-irot-exif6.heic', 'testorig.avif'].map((name) => path.join(heif, name));
    await (await page.$('#files')).uploadFile(...photos);
    await page.waitForFunction(() => document.querySelectorAll('#items > li.previewed').length === 3, { timeout: 0 });
    await markItems();
    assert.ok(server.requested.includes('/korvane-heif.wasm'));
    for (const photo of photos) await assertPreview(path.basename(photo), photo);
    await page.click('#convert');
    for (const photo of photos) {
      const name = path.basename(photo);
      await page.waitForSelector(`${item(name)}.converted`, { timeout: 0 });
      assert.ok((await download(`${item(name)} a.download`)).equals(fs.readFileSync(linuxDatabase(photo, name + '.hdb'))),
        `${name} differs from the Linux build's`);
    }
  });

test('a page older than the HEIF module on the server runs none of it and says to reload',
  { skip: !heifModule && 'the page was built without the HEIF decoders' }, async () => {
    // The site as served, on another address (its own service worker), until a newer build replaces a file.
    const copy = path.join(work, 'site-then-newer');
    fs.cpSync(where.site, copy, { recursive: true });
    const newer = await serve(copy);
    const { page: old } = await openPage(browser, newer.url);
    try {
      await old.waitForFunction(() => navigator.serviceWorker.controller);
      fs.appendFileSync(path.join(copy, 'korvane-heif.js'), '\n// the next build\n');
      await (await old.$('#files')).uploadFile(path.join(heif, 'testorig.heic'));
      const shown = await old.waitForSelector('#items li.previewed, #items .status .error', { timeout: 0 });
      assert.equal(await shown.evaluate((p) => p.textContent.trim()),
        'Unable to read input image (this page is older than the one on the server; reload it to read HEIC and AVIF pictures)');
    } finally {
      await old.close();
      await newer.close();
    }
  });

// The files of the page's folders in the origin-private file system: {folder: count}.
async function storedFiles() {
  return page.evaluate(async () => {
    const folders = {};
    for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
      folders[name] = 0;
      for await (const entry of handle.keys()) if (entry) folders[name]++;
    }
    return folders;
  });
}

test('a large database is written to the disk, is the Linux program\'s, and goes with its card', async () => {
  await page.click('#clear');
  // A folder left by a page that is gone (no lock holds it), which the next page deletes.
  await page.evaluate(async () => (await navigator.storage.getDirectory()).getDirectoryHandle('outputs-gone', { create: true }));
  await page.reload();
  await page.waitForSelector('body.ready');
  await page.waitForFunction(async () => {
    for await (const name of (await navigator.storage.getDirectory()).keys()) if (name === 'outputs-gone') return false;
    return true;
  });
  const large = path.join(work, 'large.txt');
  const text = fs.readFileSync(sources.text);
  const fd = fs.openSync(large, 'w');
  for (let written = 0; written < 40 << 20; written += text.length) fs.writeSync(fd, text);
  fs.closeSync(fd);
  // Beside a small text, whose database stays in memory (and whose card stays after the large one goes).
  await (await page.$('#files')).uploadFile(large, sources.text);
  await page.waitForFunction(() => [...document.querySelectorAll('#items .output')].every((f) => f.value !== '') &&
    document.querySelectorAll('#items .output').length === 2);
  await markItems();
  const expected = fs.readFileSync(linuxDatabase(large, 'large.hdb'));
  await page.click('#convert');
  await page.waitForSelector('#all a.download', { timeout: 0 });
  assert.ok((await download(`${item('large.txt')} a.download`)).equals(expected));
  // Converted again, into files of its own beside the first conversion's.
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#summary').textContent === '2 converted');
  await page.waitForSelector('#all a.download', { timeout: 0 });
  assert.ok((await download(`${item('large.txt')} a.download`)).equals(expected));
  const folders = Object.entries(await storedFiles()).filter(([, count]) => count > 0);
  assert.equal(folders.length, 1);
  assert.match(folders[0][0], /^outputs-/);
  // The zip holds it until the batch's zip goes too.
  await page.click(`${item('large.txt')} .remove`);
  assert.equal(Object.values(await storedFiles()).reduce((a, b) => a + b, 0), folders[0][1]);
  await page.$eval('#convert', (button) => button.click());
  await page.waitForFunction(async (folder) => {
    for await (const name of (await (await navigator.storage.getDirectory()).getDirectoryHandle(folder)).keys()) return !name;
    return true;
  }, {}, folders[0][0]);
});

test('a story extracts under the extension it came with', async () => {
  await page.click('#clear');
  // A version 5 story file: its first byte is its version.
  const story = path.join(work, 'story.z5');
  fs.writeFileSync(story, Buffer.concat([Buffer.from([5]), Buffer.alloc(5000, 0x2a)]));
  const database = linuxDatabase(story, 'story.hdb');
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'story.hdb'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, fs.readFileSync(database).toString('base64'));
  await page.waitForSelector('#items li.database .extract:not([disabled])');
  await page.click('#items li.database .extract');
  await page.waitForSelector('#items li.database .status a.download');
  assert.equal(await page.$eval('#items li.database .status a.download', (a) => a.download), 'story.z5');
  assert.ok((await download('#items li.database .status a.download')).equals(fs.readFileSync(story)));
});

test('opened from the disk, the page says to serve it and offers nothing to press', async () => {
  const local = await browser.newPage();
  await local.goto('file://' + path.join(where.site, 'index.html'));
  await local.waitForFunction(() => document.querySelector('#loading').textContent.includes('serve-web'));
  assert.equal(await local.$eval('#choose', (b) => b.disabled), true);
  assert.match(await local.$eval('#loading', (p) => p.textContent), /any static web server/);
  await local.close();
});

test('a new build on the server changes nothing under a page of the old one', async () => {
  const copy = path.join(work, 'site');
  fs.cpSync(where.site, copy, { recursive: true });
  const copyServer = await serve(copy);
  try {
    const { page: old } = await openPage(browser, copyServer.url);
    await old.evaluate(() => navigator.serviceWorker.ready);
    await old.waitForFunction(async () => (await caches.keys()).length === 1 &&
      (await (await caches.open((await caches.keys())[0])).keys()).length >= 11);
    await old.reload();
    await old.waitForSelector('body.ready');
    const before = await old.evaluate(() => Promise.all(['worker.js', 'korvane.js'].map((f) => fetch(f).then((r) => r.text()))));
    // The next build: every file of it differs, the service worker's cache name too.
    for (const name of ['worker.js', 'korvane.js', 'app.js']) fs.appendFileSync(path.join(copy, name), '\n// the next build\n');
    const sw = path.join(copy, 'sw.js');
    fs.writeFileSync(sw, fs.readFileSync(sw, 'utf8').replace(/const kCache = 'korvane-[0-9a-f]+'/, "const kCache = 'korvane-0000000000000000'"));
    await old.reload();
    await old.waitForSelector('body.ready');
    await old.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    const after = await old.evaluate(() => Promise.all(['worker.js', 'korvane.js', 'app.js'].map((f) => fetch(f).then((r) => r.text()))));
    assert.deepEqual(after.slice(0, 2), before);
    assert.ok(!after[2].includes('the next build'));
    await old.close();
  } finally {
    await copyServer.close();
  }
});

test('once loaded, the page and its module work without the server', async () => {
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The service worker keeps what it fetched; let it finish before the server goes.
  // One cache, named after the build, holding every file of it.
  await page.waitForFunction(async () => (await caches.keys()).length === 1 &&
    (await (await caches.open((await caches.keys())[0])).keys()).length >= 11);
  const build = fs.readFileSync(path.join(where.site, 'sw.js'), 'utf8').match(/const kCache = '(korvane-[0-9a-f]{16})'/)[1];
  assert.deepEqual(await page.evaluate(() => caches.keys()), [build]);
  await server.close();
  server = null;
  await page.reload();
  await page.waitForSelector('body.ready');
  await (await page.$('#files')).uploadFile(sources.text);
  await page.waitForFunction(() => document.querySelector('#items .output') &&
    document.querySelector('#items .output').value !== '');
  await page.click('#convert');
  await page.waitForSelector('#items li.converted');
  assert.ok((await download('#items a.download')).equals(fs.readFileSync(linuxDatabase(sources.text, 'fixtures-readme.hdb'))));
  if (heifModule) {
    // The HEIF decoders too, kept once a page fetched them.
    const heic = path.join(heif, 'testorig.heic');
    await (await page.$('#files')).uploadFile(heic);
    await page.waitForSelector('#items li.previewed', { timeout: 0 });
    await markItems();
    await page.click('#convert');
    await page.waitForSelector(`${item('testorig.heic')}.converted`, { timeout: 0 });
    assert.ok((await download(`${item('testorig.heic')} a.download`)).equals(fs.readFileSync(linuxDatabase(heic, 'testorig-heic.hdb'))));
  }
});
