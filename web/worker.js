// The page's work happens in workers like this one, off the page's thread, so that the page never
// freezes: the WebAssembly module converts, inspects, extracts and previews, and the zip of several
// databases is written here too. The page starts up to about one per core as work waits and gives
// each one request at a time.
//
// Most conversions are made in parts, by every worker at once: a picture's payload built for its
// preview, or a source stored as its bytes, is cut into stretches that each worker compresses
// into their records ('compress'), and one puts the database together in front of them
// ('assemble'). A large database's stretches go to the browser's origin-private file system,
// written from the module's memory through a synchronous handle. A text converted to the
// handheld's character set, or a picture not previewed, is converted whole by one worker
// ('convert'), as follows.
//
// A source is a browser File mounted read-only into the module's file system (WORKERFS): the core
// opens it by path and every read takes only the slice it asks for, so a raw source streams
// through the writer's blocks and the module's memory stays the same whatever the file's size.
// Outputs are written to a file system of our own at /out (PartsFS below): a file there is a list
// of Blob parts, each made as soon as a few MiB are written, so that the browser can keep a large
// database out of this worker's memory (on disk, if it likes) and nothing grows by copying. The
// writer puts the header and the record directory in front of the records at the end; those
// writes to bytes written before are laid over the parts they fall in, as Blobs made of slices.
// An extracted payload leaves the module a piece at a time as it is verified, into Blob parts too.
//
// A preview leaves as pictures at the size the page shows them (ImageBitmap, transferred), the
// handheld's bitmaps shrunk by the module as it draws them, and a JPEG's original shrunk from the
// rows it decoded; the page shows any other original itself. A large photo is decoded by two
// workers at once (previewInParts below).
//
// Requests: {id, op, ...}; answers: {id, result, heapBytes} once, and {id, progress: [done, total]}
// while a conversion runs (web/protocol.js). A conversion is cancelled by ending this worker (the page starts another):
// the module runs each request to its end on this one thread, so nothing else could stop it, and
// an output in memory simply goes with the worker.
'use strict';

importScripts('protocol.js', 'korvane.js', 'zip.js');

let current = 0;  // the request that is running, for the progress it tells

// The first module compiled by the page, once for all its workers (the first message it sends;
// null when the page could not): instantiating it takes a few milliseconds, and the engine's
// optimised code of one worker serves them all.
let compiled;
const compiledArrived = new Promise((resolve) => { compiled = resolve; });

// Starts a module (createKorvane of the script loaded last) with /out ready for outputs, from
// `module` when given (the page's compiled first module).
function startModule(module = null) {
  return createKorvane({
    ...(module && {
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
    }),
    onProgress(done, total) { postMessage({ id: current, progress: [done, total] }); },
    onPiece(bytes) { pieces.add(bytes); },
    onPayload(bytes) { payload = new Blob([bytes]); },
    onRecords(bytes) {
      if (recordsFile) recordsFile.write(bytes, { at: recordsFile.getSize() });
      else records = new Blob([bytes]);
    },
    print() {},
    printErr() {},
  }).then((m) => {
    m.FS.mkdir('/out');
    m.FS.mount(partsFS(m), {}, '/out');
    return m;
  });
}

// The module: the first (korvane.js, about 700 KB with everything but HEIF) until a HEIF picture
// (HEIC, AVIF; told by its first bytes) is to be read; then the second (korvane-heif.js, which
// reads every format), loaded once and kept. A build without the second reads no HEIF, and
// neither does a page older than the server's files: the service worker gives only this build's
// HEIF module (it knows its digest), and answers 409 for another build's.
let ready = compiledArrived.then((module) => startModule(module));
let heif = 'not loaded';  // 'loaded', 'missing', 'stale'

async function withHeif(m, file) {
  if (heif !== 'not loaded' || !withSource(m, file, (path) => m.isHeif(path))) return m;
  try {
    importScripts('korvane-heif.js');
    const loaded = await startModule();
    heif = 'loaded';
    ready = Promise.resolve(loaded);
    return loaded;
  } catch (e) {
    const statuses = await Promise.all(['korvane-heif.js', 'korvane-heif.wasm']
      .map((name) => fetch(name).then((response) => response.status, () => 0)));
    heif = statuses.includes(409) ? 'stale' : 'missing';
    return m;
  }
}

// A HEIF picture the first module refused because this page is older than the server's HEIF
// module: the refusal says what to do.
function staleHeif(m, file, result) {
  if (result.ok || heif !== 'stale' || !withSource(m, file, (path) => m.isHeif(path))) return result;
  return { ...result, detail: 'this page is older than the one on the server; reload it to read HEIC and AVIF pictures' };
}

let mounts = 0;

// Runs `work` with `file` mounted read-only at a path that ends in the file's own name (a picture
// whose first bytes name no format is read by its name's extension, as everywhere else), and the
// Blob `payload`, when given, beside it as "payload".
function withSource(m, file, work, payload = null) {
  const dir = '/in' + (++mounts);
  m.FS.mkdir(dir);
  m.FS.mount(m.FS.filesystems.WORKERFS, { files: [file], blobs: payload ? [{ name: 'payload', data: payload }] : [] }, dir);
  try {
    return work(dir + '/' + file.name, dir + '/payload');
  } finally {
    m.FS.unmount(dir);
    m.FS.rmdir(dir);
  }
}

// Runs `work` with the Blob `blob` mounted read-only, at the path it is given.
function withBlob(m, blob, work) {
  const dir = '/in' + (++mounts);
  m.FS.mkdir(dir);
  m.FS.mount(m.FS.filesystems.WORKERFS, { blobs: [{ name: 'stretch', data: blob }] }, dir);
  try {
    return work(dir + '/stretch');
  } finally {
    m.FS.unmount(dir);
    m.FS.rmdir(dir);
  }
}

// Takes a finished output out of /out as one Blob of its parts.
function takeOutput(m, path, type) {
  const blob = m.FS.lookupPath(path).node.parts.blob(type);
  m.FS.unlink(path);
  return blob;
}

function removeIfThere(m, path) {
  try { m.FS.unlink(path); } catch (e) { /* never written */ }
}

// The preview's bitmaps, each already drawn by the module at the size the page shows it, as
// pictures the page puts on its canvases as they are; and a JPEG's original, which the module
// shrank from the rows it decoded, likewise.
async function previewImages(preview) {
  preview.images = await Promise.all(preview.images.map(({ width, height, pixels }) => {
    const image = new ImageData(width, height);
    const rgba = new Uint32Array(image.data.buffer);
    for (let i = 0; i < pixels.length; i++) rgba[i] = 0xFF000000 | (pixels[i] * 0x010101);
    return createImageBitmap(image);
  }));
  if (preview.original) {
    const { width, height, columns, rows, pixels } = preview.original;
    const image = await createImageBitmap(new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), width, height));
    preview.original = { image, columns, rows };
  }
}

// ---- zip ----
// The zip's own bytes come from zip.js; the CRC-32 of each database is zlib's, from the module.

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

// ---- outputs as Blob parts ----
// Bytes are gathered in a buffer of kPart bytes, and each full buffer becomes a Blob part: what
// leaves the module is copied once, into a Blob. An extracted payload arrives a piece at a time
// (korvane_piece); a database is written through PartsFS.

const kPart = 4 << 20;

class Parts {
  constructor() {
    this.blobs = [];
    this.buffer = new Uint8Array(kPart);
    this.used = 0;
    this.size = 0;  // every byte written, the buffer's too
  }

  // Appends `bytes` (a view of the module's memory, copied here).
  add(bytes) {
    for (let at = 0; at < bytes.length;) {
      const n = Math.min(bytes.length - at, kPart - this.used);
      this.buffer.set(bytes.subarray(at, at + n), this.used);
      this.used += n;
      this.size += n;
      at += n;
      if (this.used === kPart) this.flush();
    }
  }

  // Writes `bytes` at `position`: over bytes written before, then appended; a gap is zeros.
  write(bytes, position) {
    if (position > this.size) this.add(new Uint8Array(position - this.size));
    const over = Math.min(bytes.length, this.size - position);
    if (over > 0) this.overwrite(bytes.subarray(0, over), position);
    this.add(bytes.subarray(Math.max(over, 0)));
  }

  // Lays `bytes` over what was written from `position` on: into the buffer as it is, over a Blob
  // part as a new Blob of its slices around a copy of the bytes.
  overwrite(bytes, position) {
    let start = 0;
    for (let i = 0; i < this.blobs.length && bytes.length; i++) {
      const part = this.blobs[i];
      const end = start + part.size;
      if (position < end) {
        const from = position - start;
        const n = Math.min(bytes.length, part.size - from);
        this.blobs[i] = new Blob([part.slice(0, from), bytes.slice(0, n), part.slice(from + n)]);
        bytes = bytes.subarray(n);
        position += n;
      }
      start = end;
    }
    if (bytes.length) this.buffer.set(bytes, position - start);
  }

  flush() {
    if (this.used) this.blobs.push(new Blob([this.buffer.subarray(0, this.used)]));
    this.used = 0;
  }

  blob(type) {
    this.flush();
    return new Blob(this.blobs, { type });
  }
}

// A file system whose files are Parts, mounted at /out: the module's own in-memory one (MEMFS) for
// names, folders and renames (the file layer writes beside the target and renames it over), with
// each new file's bytes kept as Parts. Nothing reads an output back.
function partsFS(m) {
  const MEMFS = m.FS.filesystems.MEMFS;
  const stream = {
    llseek: MEMFS.stream_ops.llseek,
    read() { throw new m.FS.ErrnoError(28); },
    write(s, buffer, offset, length, position) {
      const node = s.node;
      node.parts.write(buffer.subarray(offset, offset + length), position);
      node.usedBytes = node.parts.size;
      node.timestamp = Date.now();
      return length;
    },
  };
  const file = {
    ...MEMFS.ops_table.file.node,
    // Only a new file's empty size is ever set (opening it to write); anything else is refused.
    setattr(node, attr) {
      if (attr.size !== undefined && attr.size !== node.parts.size) throw new m.FS.ErrnoError(28);
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
    },
  };
  const folder = {
    ...MEMFS.ops_table.dir.node,
    mknod(parent, name, mode, dev) {
      const node = MEMFS.createNode(parent, name, mode, dev);
      if (m.FS.isFile(node.mode)) {
        node.parts = new Parts();
        node.node_ops = file;
        node.stream_ops = stream;
      } else if (m.FS.isDir(node.mode)) {
        node.node_ops = folder;
      }
      return node;
    },
  };
  return {
    mount(mount) {
      const root = MEMFS.mount(mount);
      root.node_ops = folder;
      return root;
    },
  };
}

let pieces = null;  // the Parts of the extraction that runs
let payload = null;  // the payload the last preview built
let records = null;  // the records, or the front matter, of a database made in parts
let recordsFile = null;  // or where the records go on the disk (a synchronous access handle)

// Whether this browser lets a worker write the origin-private file system in place.
const kCanStore = typeof FileSystemFileHandle !== 'undefined' && 'createSyncAccessHandle' in FileSystemFileHandle.prototype &&
  typeof navigator.storage !== 'undefined' && typeof navigator.storage.getDirectory === 'function';

// Compresses one stretch into the file `name` in the folder `store` of the origin-private file
// system: the records go from the module's memory straight to the disk, and leave as a File the
// browser reads from there. Nothing when the file cannot be made or written (then the records are
// kept in memory).
async function compressToDisk(m, slice, last, store, name) {
  let folder;
  let access = null;
  try {
    folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(store, { create: true });
    const handle = await folder.getFileHandle(name, { create: true });
    access = await handle.createSyncAccessHandle();
    access.truncate(0);
    recordsFile = access;
    const result = withBlob(m, slice, (path) => m.compressStretch(path, last));
    recordsFile = null;
    access.flush();
    access.close();
    access = null;
    if (!result.ok) {
      await folder.removeEntry(name);
      return result;
    }
    return { ...result, records: await handle.getFile(), stored: name };
  } catch (e) {
    recordsFile = null;
    if (access) access.close();
    if (folder) await folder.removeEntry(name).catch(() => {});
    return null;
  }
}

// ---- a large photo decoded by two workers ----
// The module cuts a large photo (previewSplit); this worker then asks the page for another to
// decode the rows below the cut ('help'), and the page says at once whether one is free
// ('helping'): only a worker that starts at once is waited for, so two previews never wait for
// each other's help. This one decodes the top meanwhile, takes the other's rows (`helped`) into
// its picture a strip at a time, and finishes the preview. Without help, or when the other part
// failed, the photo is previewed whole (and a failure then says what is wrong with it).

const helps = new Map();  // request id -> {granted, helped}: what the page's answers resolve

function askForHelp(help) {
  const waiting = {};
  const granted = new Promise((resolve) => { waiting.granted = resolve; });
  const helped = new Promise((resolve) => { waiting.helped = resolve; });
  helps.set(current, waiting);
  postMessage({ id: current, help });
  return { granted, helped };
}

const kRowsAtOnce = 4 << 20;

async function previewInParts(m, file, fit, compressUpTo) {
  const cut = withSource(m, file, (path) => m.previewSplit(path, fit[0], fit[1]));
  if (!cut) return null;
  const id = current;
  const help = askForHelp({ op: 'decodeRows', file, fit, first: cut });
  try {
    if (!await help.granted) {
      m.previewDrop();
      return null;
    }
    const top = m.previewTop();
    const rest = await help.helped;
    if (!top.ok) return top;
    if (!rest.ok) {
      m.previewDrop();
      return null;
    }
    const width = rest.rows.length / Math.max(rest.rowCount, 1);
    const strip = Math.max(1, Math.floor(kRowsAtOnce / width));
    const buffer = m._malloc(Math.max(strip * width, rest.planes.length));
    try {
      for (let row = 0; row < rest.rowCount; row += strip) {
        const count = Math.min(strip, rest.rowCount - row);
        m.HEAPU8.set(rest.rows.subarray(row * width, (row + count) * width), buffer);
        m._korvane_take_rows(buffer, cut + row, count);
      }
      m.HEAPU8.set(rest.planes, buffer);
      return m.previewFinish(buffer, rest.planes.length, compressUpTo);
    } finally {
      m._free(buffer);
    }
  } finally {
    helps.delete(id);
  }
}

// ---- requests ----

/**
 * Each request's work, answering as protocol.js says.
 * @type {{[Op in WorkRequest['op']]: (m: any, request: Extract<WorkRequest, {op: Op}>) => Results[Op] | Promise<Results[Op]>}}
 */
const handlers = {
  types(m) { return m.types(); },

  describe(m, { fileNames }) { return m.describe(fileNames); },

  // Whether a text is UTF-8 with a character beyond ASCII: read through once.
  survey(m, { file }) { return withSource(m, file, (path) => m.textIsUtf8(path)); },

  // A payload of at most `compressUpTo` bytes comes compressed (its records, their sizes and
  // CRC-32), one larger as it is. A large photo is decoded by two workers when the page has one
  // free to help (previewInParts).
  async preview(m, { file, fit, compressUpTo }) {
    m = await withHeif(m, file);
    payload = null;
    records = null;
    const result = await previewInParts(m, file, fit, compressUpTo || 0) ||
      staleHeif(m, file, withSource(m, file, (path) => m.preview(path, fit[0], fit[1], compressUpTo || 0)));
    // A picture too large to draw still hands over its payload, for its conversion.
    if (result.compressed) result.compressed.records = records;
    else if (result.ok || result.tooLarge) result.payload = payload;
    payload = null;
    records = null;
    if (!result.ok) return result;
    await previewImages(result);
    return result;
  },

  // The rows of a large photo from `first` on, for the worker that previews it.
  decodeRows(m, { file, fit, first }) {
    return withSource(m, file, (path) => m.decodeRows(path, fit[0], fit[1], first));
  },

  // From the payload of the file's preview when the page gives it (a picture is decoded once).
  async convert(m, { id, file, payload: built, type, name, encoding, fileName }) {
    if (!built && type === m.types().grayscale) m = await withHeif(m, file);
    const output = '/out/' + id + '.hdb';
    const result = staleHeif(m, file, withSource(m, file, (path, payloadPath) =>
      m.convert(path, built ? payloadPath : '', type, name, output, encoding || 'bytes', fileName || ''), built));
    if (result.ok) result.blob = takeOutput(m, output, 'application/octet-stream');
    else removeIfThere(m, output);
    return result;
  },

  // One stretch of a database made in parts: bytes [offset, offset + length) of the payload
  // (a built payload or a source stored unchanged), compressed into their records; on the disk
  // in the folder `store`, as the file `name`, when the page asks it and the browser can.
  async compress(m, { payload: whole, offset, length, last, store, name }) {
    const slice = whole.slice(offset, offset + length);
    if (store && kCanStore) {
      const stored = await compressToDisk(m, slice, last, store, name);
      if (stored) return stored;
    }
    records = null;
    const result = withBlob(m, slice, (path) => m.compressStretch(path, last));
    if (result.ok) result.records = records;
    records = null;
    return result;
  },

  // The database made in parts: its front matter, then every stretch's records in order, and its
  // CRC-32 from theirs.
  assemble(m, { type, name, fileName, payloadLength, sizes, parts }) {
    records = null;
    const result = m.frontMatter(type, name, payloadLength, sizes, fileName || '');
    const front = records;
    records = null;
    if (!result.ok) return result;
    let crc = result.crc;
    for (const part of parts) crc = m._korvane_crc32_combine(crc, part.crc, part.records.size) >>> 0;
    result.crc = crc;
    result.blob = new Blob([front, ...parts.map((part) => part.records)], { type: 'application/octet-stream' });
    return result;
  },

  async inspect(m, { file, fit }) {
    const result = withSource(m, file, (path) => m.inspect(path, fit[0], fit[1]));
    if (result.preview && result.preview.ok) await previewImages(result.preview);
    return result;
  },

  extract(m, { file }) {
    pieces = new Parts();
    try {
      const result = withSource(m, file, (path) => m.extract(path, file.name));
      if (result.ok) result.blob = pieces.blob('application/octet-stream');
      return result;
    } finally {
      pieces = null;
    }
  },

  // One zip of the databases [{name, blob, crc}] (the CRC-32 when known, else read here): the names
  // as entryNames makes them, given back too.
  zip(m, { entries }) {
    const names = KorvaneZip.entryNames(entries.map((entry) => entry.name));
    const parts = KorvaneZip.zipParts(entries.map((entry, i) => ({
      name: names[i], size: entry.blob.size, crc: entry.crc === undefined ? crcOfBlob(m, entry.blob) : entry.crc,
      data: entry.blob,
    })));
    return { ok: true, blob: new Blob(parts, { type: 'application/zip' }), names };
  },

  // How much memory the module has taken, for the page's own measurements.
  memory(m) { return { bytes: m.HEAPU8.length }; },
};

self.onmessage = (/** @type {MessageEvent<WorkRequest | HelpAnswer | {compiled: WebAssembly.Module | null}>} */ event) => {
  if ('compiled' in event.data) {
    compiled(event.data.compiled);
    return;
  }
  // The page's answers to a request for help, while the request that asked runs.
  if ('helping' in event.data) {
    const waiting = helps.get(event.data.helping);
    if (waiting) waiting.granted(event.data.granted);
    return;
  }
  if ('helped' in event.data) {
    const waiting = helps.get(event.data.helped);
    if (waiting) waiting.helped(event.data.result);
    return;
  }
  ready.then(async (m) => {
    const request = /** @type {WorkRequest} */ (event.data);
    current = request.id;
    let result;
    try {
      result = await handlers[request.op](m, /** @type {any} */ (request));
    } catch (e) {
      // Only a fault of our own gets here; the module reports everything else itself.
      result = { ok: false, fault: String(e && e.message || e) };
    }
    // The pictures of a preview, its own or an inspection's, move to the page rather than copied.
    const preview = 'images' in result ? result : 'preview' in result ? result.preview : null;
    const transfer = [];
    if (preview && 'images' in preview) transfer.push(...preview.images);
    if (preview && 'original' in preview && preview.original) transfer.push(preview.original.image);
    // A part of a photo goes on to the worker that asked for it.
    if ('rows' in result && result.rows) transfer.push(result.rows.buffer, result.planes.buffer);
    /** @type {Answer} */
    const answer = { id: request.id, result, heapBytes: m.HEAPU8.length };
    self.postMessage(answer, { transfer });
  });
};
