// The page's zip of several databases, as Info-ZIP's unzip and Python's zipfile read it: names in
// UTF-8 that unpack side by side and nowhere else, unique without regard to case, of a length a
// file system holds, marked as made on Unix; and the zip64 records once the classic limits are
// passed (here lowered, so that a few bytes pass them).
//   node zip.test.js
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { test, after } = require('node:test');
const { entryNames, zipParts } = require('../../web/zip.js');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-zip-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// CRC-32 as zlib computes it (node 20 has no zlib.crc32): through a gzip member's trailer.
function crc32(bytes) {
  const gz = zlib.gzipSync(bytes);
  return gz.readUInt32LE(gz.length - 8);
}

function writeZip(name, entries, limits) {
  const parts = zipParts(entries.map((e) => ({ name: e.name, size: e.data.length, crc: crc32(e.data), data: e.data })),
    new Date(2024, 4, 17, 12, 30, 0), limits);
  const file = path.join(work, name);
  fs.writeFileSync(file, Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength))));
  return file;
}

// What Python's zipfile reads of a zip: each entry's name, system, flags and bytes, CRCs checked.
function pythonRead(file) {
  const script = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([[i.filename, i.create_system, i.flag_bits, i.external_attr >> 16, z.read(i).hex()] for i in z.infolist()]))`;
  return JSON.parse(execFileSync('python3', ['-c', script, file]).toString());
}

test('entry names are plain, unique without regard to case and of a length a file system keeps', () => {
  const long = 'ä'.repeat(40000) + '.hdb';
  const names = entryNames(['x.hdb', 'x.hdb', 'x (2).hdb', 'X.HDB', '../../evil.hdb', '/etc/passwd', 'C:\\Windows\\win.ini',
    'a:b?.hdb', '..', 'Grüße.hdb', long]);
  assert.deepEqual(names.slice(0, 10), ['x.hdb', 'x (3).hdb', 'x (2).hdb', 'X (4).HDB', 'evil.hdb', 'passwd', 'win.ini',
    'a_b_.hdb', 'database.hdb', 'Grüße.hdb']);
  assert.equal(Buffer.byteLength(names[10]), 254);  // 127 whole "ä" of two bytes, then ".hdb"
  assert.ok(names[10].endsWith('ää.hdb'));
});

test('unzip and zipfile read the names in UTF-8, as made on Unix, and every byte', () => {
  const entries = entryNames(['Grüße aus Köln.hdb', 'x.hdb', 'x.hdb', '../evil.hdb'])
    .map((name, i) => ({ name, data: Buffer.from(`database ${i} `.repeat(i * 50 + 1)) }));
  const file = writeZip('plain.zip', entries);
  const listed = execFileSync('unzip', ['-Z1', file]).toString().trim().split('\n');
  assert.deepEqual(listed, ['Grüße aus Köln.hdb', 'x.hdb', 'x (2).hdb', 'evil.hdb']);
  execFileSync('unzip', ['-tq', file]);
  const read = pythonRead(file);
  assert.deepEqual(read.map(([name, system, flags, mode, hex]) => [name, system, flags & 0x800, mode, Buffer.from(hex, 'hex')]),
    entries.map((e) => [e.name, 3, 0x800, 0o100644, e.data]));
});

test('past the classic limits the zip64 records carry sizes, offsets and the count', () => {
  const entries = [];
  for (let i = 0; i < 6; i++) entries.push({ name: `d${i}.hdb`, data: Buffer.alloc(40 + i, i) });
  for (const [name, limits] of [['sizes.zip', { size: 44, count: 0xFFFF }], ['offsets.zip', { size: 100, count: 0xFFFF }],
    ['count.zip', { size: 0xFFFFFFFF, count: 4 }]]) {
    const file = writeZip(name, entries, limits);
    const read = pythonRead(file);
    assert.deepEqual(read.map(([n, , , , hex]) => [n, Buffer.from(hex, 'hex')]), entries.map((e) => [e.name, e.data]), name);
    execFileSync('unzip', ['-tq', file]);
  }
});
