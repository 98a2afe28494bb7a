// All of the page's work happens here, off the page's thread, so that the page never freezes:
// the WebAssembly module converts, inspects, extracts and previews, and the zip of several
// databases is written here too.
//
// A source is a browser File mounted read-only into the module's file system (WORKERFS): the core
// opens it by path and every read takes only the slice it asks for, so a raw source streams
// through the writer's blocks and the module's memory stays the same whatever the file's size.
// Outputs are written to the module's in-memory file system (MEMFS), whose file contents are
// JavaScript arrays outside the module's memory, and leave as a Blob once complete. The writer puts
// the header and the record directory in front of the records at the end, so the output has to be
// open to writes at any place until then; MEMFS is that, with nothing of our own in C++.
//
// Requests: {id, op, ...}; answers: {id, result} once, and {id, progress: [done, total]} while a
// conversion runs. A conversion is cancelled by ending this worker (the page starts another):
// the module runs each request to its end on this one thread, so nothing else could stop it, and
// an output in memory simply goes with the worker.
'use strict';

importScripts('korvane.js');

let current = 0;  // the request that is running, for the progress it tells
const ready = createKorvane({
  onProgress(done, total) { postMessage({ id: current, progress: [done, total] }); },
  print() {},
  printErr() {},
});

let mounts = 0;

// Calls one of the module's functions that answer with JSON text.
function call(m, name, args) {
  return JSON.parse(m.ccall(name, 'string', args.map(() => 'string'), args));
}

// Runs `work` with `file` mounted read-only at a path that ends in the file's own name (a picture
// whose first bytes name no format is read by its name's extension, as everywhere else).
function withSource(m, file, work) {
  const dir = '/in' + (++mounts);
  m.FS.mkdir(dir);
  m.FS.mount(m.FS.filesystems.WORKERFS, { files: [file] }, dir);
  try {
    return work(dir + '/' + file.name);
  } finally {
    m.FS.unmount(dir);
    m.FS.rmdir(dir);
  }
}

// Takes a finished output out of the module's file system as a Blob, straight from the file's own
// array (the Blob copies it once; a large database is not copied twice).
function takeOutput(m, path, type) {
  const node = m.FS.lookupPath(path).node;
  const bytes = ArrayBuffer.isView(node.contents) ? node.contents.subarray(0, node.usedBytes) : m.FS.readFile(path);
  const blob = new Blob([bytes], { type });
  m.FS.unlink(path);
  return blob;
}

function removeIfThere(m, path) {
  try { m.FS.unlink(path); } catch (e) { /* never written */ }
}

// The gray pixels of the last preview, copied out of the module's memory.
function previewPixels(m, preview) {
  let size = 0;
  for (const b of preview.bitmaps) size += b.columns * b.rows;
  const at = m._korvane_preview_pixels();
  const pixels = m.HEAPU8.slice(at, at + size);
  m._korvane_preview_release();
  return pixels;
}

// ---- zip ----
// Several databases also come as one .zip. Its entries are stored, not deflated: a database is
// already 2048-byte zlib pieces, and deflating them again would only cost time. The CRC-32 is
// zlib's, from the module.

const kSlice = 1 << 20;

function crcOfBlob(m, blob) {
  const reader = new FileReaderSync();
  const buffer = m._malloc(kSlice);
  let crc = 0;
  try {
    for (let at = 0; at < blob.size; at += kSlice) {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + kSlice)));
      m.HEAPU8.set(bytes, buffer);
      crc = m._korvane_crc32(crc, buffer, bytes.length) >>> 0;
    }
  } finally {
    m._free(buffer);
  }
  return crc;
}

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return [time, day];
}

// A zip of stored entries (names in UTF-8). Null when it would need the 64-bit form (4 GiB or
// more, or more than 65535 entries), which not every unzip reads.
function writeZip(m, entries) {
  const encoder = new TextEncoder();
  const [time, day] = dosDateTime(new Date());
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const crc = crcOfBlob(m, entry.blob);
    const size = entry.blob.size;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);         // version needed: 2.0
    local.setUint16(6, 0x0800, true);     // the name is UTF-8
    local.setUint16(8, 0, true);          // stored
    local.setUint16(10, time, true);
    local.setUint16(12, day, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, 0, true);
    parts.push(local, name, entry.blob);
    const dir = new DataView(new ArrayBuffer(46));
    dir.setUint32(0, 0x02014b50, true);
    dir.setUint16(4, 20, true);
    dir.setUint16(6, 20, true);
    dir.setUint16(8, 0x0800, true);
    dir.setUint16(10, 0, true);
    dir.setUint16(12, time, true);
    dir.setUint16(14, day, true);
    dir.setUint32(16, crc, true);
    dir.setUint32(20, size, true);
    dir.setUint32(24, size, true);
    dir.setUint16(28, name.length, true);
    dir.setUint32(42, offset, true);
    central.push(dir, name);
    offset += 30 + name.length + size;
    if (offset >= 0xFFFFFFFF) return null;
  }
  let centralSize = 0;
  for (const part of central) centralSize += part.byteLength;
  if (offset + centralSize >= 0xFFFFFFFF || entries.length > 0xFFFF) return null;
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

// ---- requests ----

const handlers = {
  types(m) { return call(m, 'korvane_types', []); },

  describe(m, { fileName }) { return call(m, 'korvane_describe', [fileName]); },

  preview(m, { file }) {
    const result = withSource(m, file, (path) => call(m, 'korvane_preview', [path]));
    if (result.ok) result.pixels = previewPixels(m, result);
    return result;
  },

  convert(m, { id, file, type, name }) {
    const output = '/out/' + id + '.hdb';
    const result = withSource(m, file, (path) => call(m, 'korvane_convert', [path, type, name, output]));
    if (result.ok) result.blob = takeOutput(m, output, 'application/octet-stream');
    else removeIfThere(m, output);
    return result;
  },

  inspect(m, { file }) {
    const result = withSource(m, file, (path) => call(m, 'korvane_inspect', [path]));
    if (result.preview && result.preview.ok) result.preview.pixels = previewPixels(m, result.preview);
    return result;
  },

  extract(m, { id, file }) {
    const output = '/out/' + id + '.payload';
    const result = withSource(m, file, (path) => call(m, 'korvane_extract', [path, output]));
    if (result.ok) result.blob = takeOutput(m, output, 'application/octet-stream');
    else removeIfThere(m, output);
    return result;
  },

  zip(m, { entries }) {
    const blob = writeZip(m, entries);
    return blob ? { ok: true, blob } : { ok: false };
  },

  // How much memory the module has taken, for the page's own measurements.
  memory(m) { return { bytes: m.HEAPU8.length }; },
};

let outputs = null;
self.onmessage = (event) => {
  ready.then((m) => {
    if (!outputs) {
      m.FS.mkdir('/out');
      outputs = '/out';
    }
    const request = event.data;
    current = request.id;
    let result;
    try {
      result = handlers[request.op](m, request);
    } catch (e) {
      // Only a fault of our own gets here; the module reports everything else itself.
      result = { ok: false, fault: String(e && e.message || e) };
    }
    const transfer = [];
    if (result && result.pixels) transfer.push(result.pixels.buffer);
    if (result && result.preview && result.preview.pixels) transfer.push(result.preview.pixels.buffer);
    postMessage({ id: request.id, result }, transfer);
  });
};
