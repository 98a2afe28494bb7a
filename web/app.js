// The page: the files a person picks or drops, their fields, previews, inspections and downloads.
// It only shows things; every conversion, inspection and preview runs in web/worker.js.
'use strict';

const kZipName = 'helio-databases.zip';

// ---- the workers ----

// At most about one worker per core, so that a batch uses them all; each holds its own module.
const kWorkers = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 8));
// A module's memory grows with the largest picture it took and never shrinks: a worker whose
// module grew past its start (16 MiB, which a conversion in parts and the quick requests keep
// to) lets it go as soon as nothing waits, and so does one that has had nothing to do for a while
// (two stay where there are two cores, one elsewhere, to answer at once). A fresh worker starts
// in a few tens of milliseconds.
const kModuleKeptBytes = 20 << 20;
const kIdleWorkerMs = 2000;

// Sends requests to the workers and hands each answer to its promise. A worker runs one request
// at a time; the others wait in one queue and go to whichever worker is free first (a quick
// question, the type of a file, ahead of the rest). Workers are started as work waits, up to
// `count`, and let go as above. Cancelling a request that runs ends its worker (the module
// cannot be interrupted while it runs).
class Converter {
  constructor(count, onFailure) {
    this.next = 1;
    this.queue = [];
    this.onFailure = onFailure;
    this.count = count;
    // Two workers are kept where there are two cores, so that a large photo's preview has a
    // second one at hand at once to decode half of it.
    this.kept = Math.min(2, count);
    this.slots = [];
    // The first module, compiled here once for every worker: a worker started later only
    // instantiates it, and the engine's optimised code is shared. Null where it cannot be (the
    // workers then load it themselves).
    this.compiled = WebAssembly.compileStreaming(fetch('korvane.wasm'))
      .catch(() => fetch('korvane.wasm').then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)))
      .catch(() => null);
    while (this.slots.length < this.kept) this.add();
  }

  add() {
    const slot = { worker: null, running: null, idle: null };
    this.slots.push(slot);
    this.start(slot);
    return slot;
  }

  // Ends the slot's worker, and the slot unless it is one of those kept (it then gets a new one).
  drop(slot) {
    clearTimeout(slot.idle);
    slot.worker.terminate();
    if (this.slots.length > this.kept) this.slots.splice(this.slots.indexOf(slot), 1);
    else this.start(slot);
  }

  start(slot) {
    const worker = new Worker('worker.js');
    slot.worker = worker;
    slot.running = null;
    this.compiled.then((compiled) => worker.postMessage({ compiled }));
    slot.worker.onmessage = (/** @type {MessageEvent<Answer>} */ event) => {
      const { id, result, progress, heapBytes, help } = event.data;
      const request = slot.running;
      if (!request || request.message.id !== id) return;
      if (help) {
        this.help(slot, request, help);
        return;
      }
      if (progress) {
        if (request.onProgress) request.onProgress(progress[0], progress[1]);
        return;
      }
      slot.running = null;
      // A module that failed on its own (out of memory) cannot go on: a new one takes its place;
      // one grown large is let go when nothing else waits for a worker once the answer is taken
      // (the preview of a large picture is followed at once by the compression of its payload).
      if (result && /** @type {Failure} */ (result).fault) this.drop(slot);
      request.resolve(result);
      if (heapBytes > kModuleKeptBytes) {
        setTimeout(() => {
          if (!slot.running && !this.queue.length && this.slots.includes(slot)) this.drop(slot);
        }, 0);
      }
      this.dispatch();
    };
    slot.worker.onerror = (event) => {
      event.preventDefault();
      this.onFailure(event.message || 'the converter could not be started');
    };
  }

  dispatch() {
    for (const slot of this.slots) {
      if (slot.running || !this.queue.length) continue;
      this.run(slot, this.queue.shift());
    }
    while (this.queue.length && this.slots.length < this.count) this.run(this.add(), this.queue.shift());
    for (const slot of this.slots) {
      if (slot.running || slot.idle) continue;
      slot.idle = setTimeout(() => {
        slot.idle = null;
        if (!slot.running && this.slots.length > this.kept) this.drop(slot);
      }, kIdleWorkerMs);
    }
  }

  // A worker asks for another to take a part of its request (the lower rows of a large photo): it
  // gets one only when one starts at once, so that no two requests ever wait for each other's help.
  // The helper's answer goes on to the worker that asked.
  help(slot, request, help) {
    const free = !this.queue.length && (this.slots.some((other) => !other.running) || this.slots.length < this.count);
    slot.worker.postMessage({ helping: request.message.id, granted: free });
    if (!free) return;
    const { op, ...args } = help;
    const helper = this.request(op, args);
    request.helpers = [...(request.helpers || []), helper.id];
    helper.done.then((result) => {
      if (slot.running !== request) return;
      const transfer = 'rows' in result && result.rows ? [result.rows.buffer, result.planes.buffer] : [];
      slot.worker.postMessage({ helped: request.message.id, result }, { transfer });
    });
  }

  run(slot, request) {
    clearTimeout(slot.idle);
    slot.idle = null;
    slot.running = request;
    slot.worker.postMessage(request.message);
  }

  /**
   * Returns the request's id and a promise of its answer.
   * @template {WorkRequest['op']} Op
   * @param {Op} op
   * @param {Omit<Extract<WorkRequest, {op: Op}>, 'id' | 'op'>} [args]
   * @param {(done: number, total: number) => void} [onProgress]
   * @returns {{id: number, done: Promise<Results[Op] | Cancelled | Failure>}}
   */
  request(op, args = /** @type {any} */ ({}), onProgress = null) {
    const id = this.next++;
    const message = { id, op, ...args };
    const done = new Promise((resolve) => {
      const request = { message, resolve, onProgress };
      if (kQuickRequests.includes(op)) this.queue.unshift(request);
      else this.queue.push(request);
    });
    this.dispatch();
    return { id, done };
  }

  cancel(id) {
    const waiting = this.queue.findIndex((request) => request.message.id === id);
    if (waiting >= 0) {
      this.queue.splice(waiting, 1)[0].resolve({ cancelled: true });
      return;
    }
    const slot = this.slots.find((s) => s.running && s.running.message.id === id);
    if (!slot) return;
    const request = slot.running;
    slot.running = null;
    this.drop(slot);
    for (const helper of request.helpers || []) this.cancel(helper);
    request.resolve({ cancelled: true });
    this.dispatch();
  }

  // Lets every idle worker's module go, but the kept ones, fresh: after Remove all the page is
  // back near its idle size.
  recycle() {
    for (const slot of [...this.slots]) {
      if (!slot.running) this.drop(slot);
    }
  }
}

// ---- helpers ----

const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  for (const child of [].concat(children)) node.append(child);
  return node;
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + (bytes === 1 ? ' byte' : ' bytes');
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return value.toFixed(value < 10 ? 1 : 0) + ' ' + units[unit];
}

// A failure as the programs say it: the system's message, and the detail beside it.
function errorNode(result) {
  const node = element('p', { className: 'error' });
  if (result.error) {
    node.append(element('strong', { textContent: result.error }));
    if (result.detail) node.append(' ', element('span', { className: 'detail', textContent: '(' + result.detail + ')' }));
  } else {
    node.append(element('strong', { textContent: result.fault ? 'Internal error: ' + result.fault : 'Failed' }));
  }
  return node;
}

// A link that downloads `blob` as `fileName`; `from` names the card it belongs to, for a reader
// that hears the link alone.
function downloadLink(blob, fileName, text, from) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: fileName, className: 'download' });
  link.append(text || 'Download ' + fileName, element('span', { className: 'size', textContent: ' ' + sizeText(blob.size) }));
  if (from) link.setAttribute('aria-label', `Download ${fileName} (${sizeText(blob.size)}), made from ${from}`);
  return link;
}

// The most the page shows of a picture, in CSS pixels.
const kShownAtMost = [640, 320];

// The largest a preview is drawn, in device pixels: what the page shows of it at most.
function previewFit() {
  const scale = window.devicePixelRatio || 1;
  return [Math.round(kShownAtMost[0] * scale), Math.round(kShownAtMost[1] * scale)];
}

// The original of a picture the module did not draw in colour (every format but JPEG) as the
// browser's own decoder shows it, at the size it is shown: the browser decodes it off the page's
// thread, and keeps the decoded picture in a cache of its own, which it gives back when memory
// runs short. Resolves to its size, or to null when the browser cannot draw it (the preview is
// the handheld's all the same).
function showOriginal(item, root) {
  const figure = $('.original', root);
  const img = $('img', figure);
  img.hidden = false;
  $('canvas', figure).hidden = true;
  const url = URL.createObjectURL(item.file);
  item.urls.push(url);
  return new Promise((resolve) => {
    img.onload = () => {
      const width = img.naturalWidth;
      const height = img.naturalHeight;
      const scale = Math.min(1, kShownAtMost[0] / width, kShownAtMost[1] / height);
      img.width = Math.max(1, Math.round(width * scale));
      img.height = Math.max(1, Math.round(height * scale));
      $('figcaption', figure).textContent = `Original: ${width} × ${height}`;
      resolve({ width, height });
    };
    img.onerror = () => resolve(null);
    // Decoded off the page's thread: a photo's decode would hold the page for a third of a second.
    img.decoding = 'async';
    img.src = url;
  });
}

// A JPEG's original as the module drew it from the rows it decoded for the preview (the browser
// would decode the file a second time, whole: a third of a second and a quarter of a GiB for a
// large photo), shown at the size the browser would show the picture. Returns the picture's size.
function showDrawnOriginal(root, original) {
  const figure = $('.original', root);
  const canvas = $('canvas', figure);
  $('img', figure).hidden = true;
  canvas.hidden = false;
  drawBitmap(canvas, original.image);
  const scale = Math.min(1, kShownAtMost[0] / original.columns, kShownAtMost[1] / original.rows);
  canvas.style.width = `${Math.max(1, Math.round(original.columns * scale))}px`;
  $('figcaption', figure).textContent = `Original: ${original.columns} × ${original.rows}`;
  return { width: original.columns, height: original.rows };
}

function hideOriginal(root) {
  const figure = $('.original', root);
  if (!figure) return;
  figure.hidden = true;
  $('img', figure).removeAttribute('src');
}

// Puts a picture the worker drew (an ImageBitmap, at the size it is shown) on a canvas and lets it go.
function drawBitmap(canvas, bitmap) {
  canvas.width = Math.max(bitmap.width, 1);
  canvas.height = Math.max(bitmap.height, 1);
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
}

// A tiny picture is enlarged by whole steps, each pixel a square (no smoothing, see style.css),
// up to 4 times and towards this many CSS pixels: large enough to see, small beside the others.
const kEnlargeTowards = 160;
function enlarge(canvas, columns, rows) {
  const step = Math.max(1, Math.min(4, Math.floor(kEnlargeTowards / Math.max(columns, rows, 1))));
  canvas.style.width = step > 1 ? `${canvas.width * step}px` : '';
}

// Shows a preview's bitmaps in an item's figures, and the original when the browser could draw it
// (`original`, its size).
function showPreview(root, preview, original = null) {
  const [full, reduced] = preview.bitmaps;
  const fullCanvas = $('.full canvas', root);
  const reducedCanvas = $('.reduced canvas', root);
  drawBitmap(fullCanvas, preview.images[0]);
  drawBitmap(reducedCanvas, preview.images[1]);
  enlarge(fullCanvas, full.columns, full.rows);
  enlarge(reducedCanvas, reduced.columns, reduced.rows);
  fullCanvas.setAttribute('aria-label', `4-bit gray picture at full size, ${full.columns} × ${full.rows} pixels`);
  reducedCanvas.setAttribute('aria-label', `4-bit gray copy ${reducedFitText()}, ${reduced.columns} × ${reduced.rows} pixels`);
  // A row of the handheld's bitmap is whole groups of 8 pixels: a picture 227 wide is stored 232 wide.
  const padded = original && original.width < full.columns && full.columns - original.width < 8
    ? ` (${original.width} padded to whole groups of 8 pixels)` : '';
  $('.full figcaption', root).textContent =
    `${root.classList.contains('database') ? 'Full size' : 'On the handheld, full size'}: ${full.columns} × ${full.rows}${padded}`;
  $('.reduced figcaption', root).textContent = `Reduced to fit ${reducedSideText()}: ${reduced.columns} × ${reduced.rows}`;
  if (original) $('.original', root).hidden = false;
  else hideOriginal(root);
}

// "160 × 160": what the reduced copy fits in.
function reducedSideText() {
  return `${page.types.reducedSide} × ${page.types.reducedSide}`;
}

function reducedFitText() {
  return 'reduced to fit ' + reducedSideText();
}

function clearPreview(root) {
  for (const canvas of root.querySelectorAll('.pictures canvas')) canvas.width = canvas.height = 0;
  hideOriginal(root);
}

// ---- the page ----

const page = {
  worker: null,
  types: null,   // {table: [[extension, type]...], types: [...], grayscale}
  items: [],
  nextItem: 1,
  converting: false,
  zipUrl: null,  // the address of the last batch's zip
  zipStored: [],  // the files on the disk it holds
  nextConversion: 1,
};

function setUpTypes(types) {
  page.types = types;
  const list = $('#types');
  for (const type of [...types.types].sort()) list.append(element('option', { value: type }));
  for (const root of [document, ...[...document.querySelectorAll('template')].map((t) => t.content)]) {
    for (const node of root.querySelectorAll('.reduced-side')) node.textContent = reducedSideText();
    for (const canvas of root.querySelectorAll('.reduced canvas')) {
      canvas.setAttribute('aria-label', '4-bit gray copy ' + reducedFitText());
    }
  }
}

function updateActions() {
  $('#actions').hidden = page.items.length === 0;
  const convert = $('#convert');
  convert.disabled = !page.items.some((item) => item.described && !item.database);
  // While a batch runs the button stays where the focus is, and says it is busy.
  convert.setAttribute('aria-disabled', String(page.converting));
}

// Each file gets its card in the order given, once the module has said what picking it fills in
// (a database is inspected, any other file is a source); until then a line with its name.
function addFiles(files) {
  const added = [];
  for (const file of files) {
    const item = { id: page.nextItem++, file, urls: [], stored: [] };
    item.root = element('li', { className: 'item' }, [element('p', { textContent: file.name })]);
    $('#items').append(item.root);
    page.items.push(item);
    added.push(item);
  }
  page.worker.request('describe', { fileNames: added.map((item) => item.file.name) }).done.then(async (described) => {
    // Many cards are made one at a time, the page free between them (each may start a worker),
    // so that its thread is never held for long.
    for (let i = 0; i < added.length; i++) {
      const item = added[i];
      if (i > 0) await new Promise((resolve) => setTimeout(resolve, 0));
      if (!page.items.includes(item)) continue;
      item.described = described[i];
      if (described[i].database) addDatabase(item);
      else addSource(item);
      updateActions();
    }
  });
  $('#summary').textContent = '';
  updateActions();
}

// Puts an item's card in the place its line holds.
function placeCard(item, root) {
  item.root.replaceWith(root);
  item.root = root;
}

function itemHead(item, root) {
  $('.file-name', root).textContent = item.file.name;
  $('.file-size', root).textContent = sizeText(item.file.size);
  const remove = $('.remove', root);
  remove.setAttribute('aria-label', 'Remove ' + item.file.name);
  remove.addEventListener('click', () => removeItem(item));
}

// Everything the item holds goes: its running work, its downloads and its pictures.
function removeItem(item) {
  for (const id of [item.running, item.previewing, item.surveying]) if (id) page.worker.cancel(id);
  if (item.converting) item.converting.cancel();
  if (item.ahead) item.ahead.cancel();
  for (const url of item.urls) URL.revokeObjectURL(url);
  item.urls = [];
  // The batch's zip may still hold its database.
  forgetStored(item.stored.splice(0).filter((name) => !page.zipStored.includes(name)));
  item.payload = null;
  item.compressed = null;
  if (item.described) clearPreview(item.root);
  item.root.remove();
  page.items = page.items.filter((other) => other !== item);
  if (!page.items.length) $('#summary').textContent = '';
  updateActions();
}

// A source: its type, Helio name and output name, as picking it in the dialog fills them in.
function addSource(item) {
  const root = $('#source-item').content.firstElementChild.cloneNode(true);
  placeCard(item, root);
  itemHead(item, root);
  const n = item.id;
  const labels = { type: 'Helio File Type', name: 'Helio File Name', output: 'Output File' };
  for (const field of ['type', 'name', 'output']) {
    const input = $('.' + field, root);
    input.id = `${field}-${n}`;
    input.setAttribute('aria-label', `${labels[field]} for ${item.file.name}`);
  }
  $('.encoding input', root).setAttribute('aria-label',
    `Store ${item.file.name} in the handheld's character set, Windows-1252`);
  const described = item.described;
  item.extension = described.extension;
  if (described.type) $('.type', root).value = described.type;
  $('.name', root).value = described.name;
  $('.output', root).value = described.output;
  checkType(item);
  updatePictures(item);
  updateEncoding(item);
  $('.type', root).addEventListener('input', () => {
    checkType(item);
    updatePictures(item);
    updateEncoding(item);
  });
}

// A UTF-8 text with anything beyond ASCII reads right on the handheld only in its character set:
// such a text of type "Text" offers to be stored in it, ticked. Whether it is such a text is found
// by reading it through once, the first time its type is "Text".
function updateEncoding(item) {
  const isText = $('.type', item.root).value === page.types.text;
  if (isText && !item.survey) {
    const request = page.worker.request('survey', { file: item.file });
    item.surveying = request.id;
    item.survey = request.done.then((result) => {
      item.surveying = null;
      if (result.cancelled) {
        item.survey = null;
        return false;
      }
      item.utf8BeyondAscii = Boolean(result.ok && result.utf8BeyondAscii);
      if (item.root.isConnected) updateEncoding(item);
      return item.utf8BeyondAscii;
    });
  }
  $('.encoding', item.root).hidden = !(isText && item.utf8BeyondAscii);
}

// How the item's source is stored: in Windows-1252 when its box shows and is ticked (only a UTF-8
// text shows it), else its bytes unchanged; waits for the text's survey when one runs.
async function chosenEncoding(item) {
  if ($('.type', item.root).value !== page.types.text) return 'bytes';
  if (item.survey) await item.survey;
  const box = $('.encoding', item.root);
  return !box.hidden && $('input', box).checked ? 'windows-1252' : 'bytes';
}

// A file whose extension names no type waits for one, as the command line refuses to guess.
// Once Convert has said so in the card's status, the note beside the field gives way to it (the
// same words twice); a type typed after that takes the failure back.
function checkType(item) {
  const input = $('.type', item.root);
  const missing = input.value === '';
  input.setAttribute('aria-invalid', String(missing));
  const said = $('.status', item.root).textContent === noTypeText(item);
  if (said && !missing) {
    showStatus(item);
    item.root.classList.remove('failed');
  }
  const note = $('.type-note', item.root);
  note.hidden = !missing || said;
  note.textContent = missing ? noTypeText(item) : '';
  return !missing;
}

function noTypeText(item) {
  return `No type is known for the extension '${item.extension || ''}'; choose a Helio File Type.`;
}

// A picture shows, before it is converted, what the handheld will show.
function updatePictures(item) {
  const root = item.root;
  const isPicture = $('.type', root).value === page.types.grayscale;
  $('.pictures', root).hidden = !isPicture || item.previewFailed || item.tooLarge;
  $('.preview-note', root).hidden = !isPicture || !item.tooLarge;
  if (!isPicture && item.previewFailed) {
    // Its failure as a picture says nothing of it as another type; as a picture again, it is tried again.
    item.preview = item.previewFailed = false;
    showStatus(item);
  }
  if (!isPicture || item.preview) return;
  item.preview = true;
  const pictures = $('.pictures', root);
  pictures.setAttribute('aria-busy', 'true');
  $('.original', root).hidden = true;
  const request = page.worker.request('preview', { file: item.file, fit: previewFit(), compressUpTo: kCompressWithPreview });
  item.previewing = request.id;
  // A conversion asked for meanwhile waits for this, so as to take its payload.
  item.previewReady = request.done.then(async (result) => {
    item.previewing = null;
    if (result.ok) {
      item.payload = result.payload;
      item.compressed = result.compressed;
      compressAhead(item);
      // The caption tells the original's width where the handheld's rows are padded.
      const size = result.original ? showDrawnOriginal(root, result.original) : await showOriginal(item, root);
      if (!root.isConnected) return;
      pictures.removeAttribute('aria-busy');
      showPreview(root, result, size);
      root.classList.add('previewed');
      return;
    }
    pictures.removeAttribute('aria-busy');
    hideOriginal(root);
    if (result.cancelled) return;
    if (result.tooLarge) {
      // No damage: it is not drawn, and converts from the payload built for it.
      item.payload = result.payload;
      item.compressed = result.compressed;
      compressAhead(item);
      item.tooLarge = true;
      $('.preview-note', root).textContent = `${result.error} (${result.detail}); it converts all the same.`;
      updatePictures(item);
      return;
    }
    item.previewFailed = true;
    pictures.hidden = true;
    if ($('.type', root).value === page.types.grayscale) showStatus(item, errorNode(result));
  });
}

// A payload too large for its preview to have compressed is compressed on every worker at once as
// soon as it is there, while the person looks at the preview: its conversion then only puts the
// database together. Not for a card removed meanwhile.
function compressAhead(item) {
  if (item.ahead) item.ahead.cancel();
  item.ahead = item.payload && item.root.isConnected && item.payload.size <= page.types.largestPayload
    ? compressInParts(item.payload, 1) : null;
}

function showStatus(item, ...nodes) {
  $('.status', item.root).replaceChildren(...nodes);
}

// A download is saved under the name its entry in a zip gets (KorvaneZip.plainName: no drive or
// folder, '_' for what Windows refuses in a name), not under what the browser would make of the
// name by rules of its own ("_.._x.hdb" of "../x.hdb"); said when that is not the name wanted.
function savedNotes(wanted, saved) {
  return saved === wanted ? [] : [element('p', { className: 'note',
    textContent: `Saved as “${saved}”: a downloaded file's name has no drive or folder, nor any of < > : " | ? *.` })];
}

// What the database stores and the download's name, where they differ from what was typed, and
// how many characters of a text its character set lacked.
function storedNotes(item, typed, result, saved) {
  const notes = [];
  if (result.storedName !== typed.name) {
    notes.push(`Stored name: “${result.storedName}” (a database keeps ${page.types.fieldBytes} bytes of its name).`);
  }
  if (result.storedType !== typed.type) {
    notes.push(`Stored type: “${result.storedType}” (a database keeps ${page.types.fieldBytes} bytes of its type).`);
  }
  if (!result.fileNameIsDatabase) {
    notes.push(`The file is named “${saved}”, without ${page.types.databaseExtension}, as typed.`);
  }
  if (result.replacedNote) notes.push(result.replacedNote + '.');
  return [...notes.map((text) => element('p', { className: 'note', textContent: text })), ...savedNotes(result.fileName, saved)];
}

// ---- outputs on the disk ----
// A database of a large payload is written to the browser's origin-private file system, so that
// the tab does not hold it: in a folder of this page's own, which a lock names while the page is
// open. A folder whose lock nobody holds was left by a page that is gone, and is deleted.
const kStoreAbove = 32 << 20;
const kStore = 'outputs-' + (self.crypto && crypto.randomUUID ? crypto.randomUUID() : String(Date.now()));

async function storageFolder() {
  return navigator.storage && navigator.storage.getDirectory ? navigator.storage.getDirectory() : null;
}

async function sweepStorage() {
  if (!navigator.locks) return;
  // (The folder's entries(), which the type check's library lacks.)
  const root = /** @type {any} */ (await storageFolder());
  if (!root || !root.entries) return;
  const held = new Set((await navigator.locks.query()).held.map((lock) => lock.name));
  for await (const [name] of root.entries()) {
    if (name.startsWith('outputs-') && name !== kStore && !held.has(name)) await root.removeEntry(name, { recursive: true });
  }
}

function holdStorage() {
  if (!navigator.locks) return;
  navigator.locks.request(kStore, () => new Promise(() => {})).catch(() => {});
  sweepStorage().catch(() => {});
}

// Deletes files of this page's folder, once nothing needs them (their downloads are revoked).
function forgetStored(names) {
  if (!names.length) return;
  storageFolder().then((root) => root && root.getDirectoryHandle(kStore))
    .then((folder) => Promise.all(names.map((name) => folder.removeEntry(name).catch(() => {}))))
    .catch(() => {});
}

// The largest payload a preview compresses at once, in the worker that built it (a photo of about
// 16 million pixels): its conversion then only puts the database together, and nothing goes back
// and forth between the workers. A larger one is compressed by every worker when it is converted.
const kCompressWithPreview = 8 << 20;

// The stretches of a payload of `length` bytes that a database made in parts is cut into: whole
// blocks of the writer's pieces, about four stretches a worker in all among the `sharing`
// conversions of a batch, so that the workers end together and the progress moves evenly (in a
// batch, the other files keep the workers busy: fewer stretches, less to send back and forth),
// and none over 16 blocks (4 MiB), so that a large source streams through. The last also holds
// the payload's final piece of 0 to 2047 bytes.
function stretchesOf(length, sharing) {
  const { pieceSize, piecesPerBlock } = page.types;
  const pieces = Math.floor(length / pieceSize) + 1;
  const blocks = Math.ceil(pieces / Math.ceil((kWorkers * 4) / sharing) / piecesPerBlock);
  const each = Math.min(16, Math.max(1, blocks)) * piecesPerBlock;
  const stretches = [];
  for (let first = 0; ; first += each) {
    const offset = first * pieceSize;
    const last = (first + each) * pieceSize > length;
    const end = last ? length : (first + each) * pieceSize;
    stretches.push({ offset, length: end - offset, last, pieces: last ? pieces - first : each });
    if (last) return stretches;
  }
}

// Compresses a payload the page holds (a picture's payload built for its preview, or a source
// stored as its bytes) on every worker at once, as the native program compresses on every core:
// each worker compresses stretches of it. Returns {cancel, done, listen}; `done` resolves to
// {ok: true, compressed, total, stored} (each stretch's answer in order, how many pieces, the
// files written on the disk), or to the first failure, or to {cancelled: true}. `listen` gives
// it a function told the pieces done of `total`, at once and as stretches end.
function compressInParts(whole, sharing) {
  const stretches = stretchesOf(whole.size, sharing);
  const total = stretches.reduce((n, s) => n + s.pieces, 0);
  let piecesDone = 0;
  /** @type {(done: number, total: number) => void} */
  let onProgress = () => {};
  const ids = [];
  const stored = [];  // the files on the disk, which go if the conversion does not end well
  let stopped = false;
  const store = whole.size > kStoreAbove ? kStore : undefined;
  // Files named after the conversion (a card converted again keeps its earlier download until it goes).
  const conversion = page.nextConversion++;
  const parts = stretches.map((s, i) => {
    const request = page.worker.request('compress', {
      payload: whole, offset: s.offset, length: s.length, last: s.last, store, name: store && `${conversion}-${i}`,
    });
    ids.push(request.id);
    return request.done.then((result) => {
      if (result.ok && result.stored) stored.push(result.stored);
      if (result.ok && !stopped) {
        piecesDone += s.pieces;
        onProgress(piecesDone, total);
      }
      if (stopped) forgetStored(stored.splice(0));
      return result;
    });
  });
  const cancel = () => {
    stopped = true;
    for (const id of ids) page.worker.cancel(id);
    forgetStored(stored.splice(0));
  };
  const done = (async () => {
    const compressed = [];
    for (const part of parts) {
      const result = await part;
      if (stopped) return { cancelled: true };
      if (!result.ok) {
        cancel();
        return result;
      }
      compressed.push(result);
    }
    return { ok: true, compressed, total, stored };
  })();
  const listen = (told) => {
    onProgress = told;
    told(piecesDone, total);
  };
  return { cancel, done, listen };
}

// Converts a payload the page holds on every worker at once: its stretches compressed
// (compressInParts; `ahead` when that started before, as a large picture's does once previewed),
// and one worker then puts the database together. Returns {cancel, done} like a request; `done`
// resolves to the conversion's answer.
function convertInParts(whole, fields, sharing, onProgress, ahead = null) {
  const compressing = ahead || compressInParts(whole, sharing);
  compressing.listen(onProgress);
  let assembling = null;
  const cancel = () => {
    compressing.cancel();
    if (assembling) page.worker.cancel(assembling);
  };
  const done = (async () => {
    const result = await compressing.done;
    if (!result.ok) return result;
    const { compressed, total, stored } = result;
    const sizes = new Uint32Array(total);
    let at = 0;
    for (const part of compressed) {
      sizes.set(part.sizes, at);
      at += part.sizes.length;
    }
    const assemble = page.worker.request('assemble', {
      type: fields.type, name: fields.name, fileName: fields.fileName, payloadLength: whole.size, sizes,
      parts: compressed.map(({ records, crc }) => ({ records, crc })),
    });
    assembling = assemble.id;
    const assembled = await assemble.done;
    if (!assembled.ok) forgetStored(stored.splice(0));
    return assembled.ok ? { ...assembled, stored } : assembled;
  })();
  return { cancel, done };
}

// Converts one source of a batch of `sharing`; resolves to {name, blob} of its database, or to
// {failed} or {cancelled}.
async function convertItem(item, sharing) {
  const root = item.root;
  const type = $('.type', root).value;
  const name = $('.name', root).value;
  const fileName = $('.output', root).value.trim();
  root.classList.remove('converted', 'failed');
  if (!checkType(item)) {
    root.classList.add('failed');
    showStatus(item, element('p', { className: 'error', textContent: noTypeText(item) }));
    checkType(item);
    return { failed: true };
  }
  const progress = element('progress', { max: 1, value: 0 });
  progress.setAttribute('aria-label', 'Converting ' + item.file.name);
  const percent = element('span', { className: 'percent', textContent: '0 %' });
  const cancel = element('button', { type: 'button', textContent: 'Cancel', className: 'cancel' });
  cancel.setAttribute('aria-label', 'Cancel converting ' + item.file.name);
  const line = element('p', { className: 'progress-line' }, ['Converting…']);
  showStatus(item, line);
  const encoding = await chosenEncoding(item);
  // A picture being previewed is decoded once: its conversion takes the payload of its preview.
  if (type === page.types.grayscale && item.previewing) await item.previewReady;
  if (!root.isConnected) return { cancelled: true };
  const onProgress = (done, total) => {
    progress.max = total;
    progress.value = done;
    const text = `${total ? Math.floor((100 * done) / total) : 0} %`;
    percent.textContent = text;
    progress.setAttribute('aria-valuetext', text);
  };
  // A picture previewed is converted from the payload its preview built, not decoded again: from
  // its records when the preview compressed it, else that payload, or a source stored as its
  // bytes, is compressed by every worker at once.
  const payload = type === page.types.grayscale ? item.payload : undefined;
  const whole = payload || (type !== page.types.grayscale && encoding === 'bytes' ? item.file : null);
  let running;
  if (type === page.types.grayscale && item.compressed) {
    const { records, sizes, crc, payloadLength } = item.compressed;
    const request = page.worker.request('assemble', { type, name, fileName, payloadLength, sizes, parts: [{ records, crc }] });
    running = { cancel: () => page.worker.cancel(request.id), done: request.done };
  } else if (whole && whole.size <= page.types.largestPayload) {
    // A large picture's payload has been compressed since it was previewed: that is taken once.
    const ahead = whole === item.payload ? item.ahead : null;
    item.ahead = null;
    running = convertInParts(whole, { type, name, fileName }, sharing, onProgress, ahead);
  } else {
    const request = page.worker.request('convert', { file: item.file, payload, type, name, encoding, fileName }, onProgress);
    running = { cancel: () => page.worker.cancel(request.id), done: request.done };
  }
  item.converting = running;
  // Only a conversion that takes a while shows how far it is.
  const timer = setTimeout(() => line.replaceChildren(progress, ' ', percent, ' ', cancel), page.types.progressDelay);
  cancel.addEventListener('click', () => running.cancel());
  return running.done.then((result) => {
    clearTimeout(timer);
    item.converting = null;
    if (result.cancelled) {
      if (root.isConnected) showStatus(item, element('p', { textContent: 'Cancelled: nothing was written.' }));
      return { cancelled: true };
    }
    if (!result.ok) {
      root.classList.add('failed');
      showStatus(item, errorNode(result));
      return { failed: true };
    }
    const saved = KorvaneZip.plainName(result.fileName, 'database.hdb');
    const link = downloadLink(result.blob, saved, null, item.file.name);
    item.urls.push(link.href);
    if (result.stored) item.stored.push(...result.stored);
    root.classList.add('converted');
    showStatus(item, link, ...storedNotes(item, { name, type }, result, saved));
    return { item, name: saved, blob: result.blob, crc: result.crc };
  });
}

// "18 converted, 1 failed, 1 database inspected": what a batch did, in one line.
function summaryText(outcomes, inspected) {
  const count = (key) => outcomes.filter((o) => o[key]).length;
  const parts = [];
  const converted = outcomes.filter((o) => o.blob).length;
  if (converted || !outcomes.length) parts.push(`${converted} converted`);
  if (count('failed')) parts.push(`${count('failed')} failed`);
  if (count('cancelled')) parts.push(`${count('cancelled')} cancelled`);
  if (inspected) parts.push(`${inspected} ${inspected === 1 ? 'database' : 'databases'} inspected`);
  return parts.join(', ');
}

// Takes the zip of the last batch away, and lets go of it (it holds every database it has);
// returns its place.
function clearZip() {
  if (page.zipUrl) URL.revokeObjectURL(page.zipUrl);
  page.zipUrl = null;
  const held = new Set(page.items.flatMap((item) => item.stored));
  forgetStored(page.zipStored.filter((name) => !held.has(name)));
  page.zipStored = [];
  const all = $('#all');
  all.replaceChildren();
  return all;
}

// Converts every source, as many at once as there are workers; one that fails never stops the
// others. Several databases also come as one zip, under names that unpack side by side.
async function convertAll() {
  if (page.converting) return;
  page.converting = true;
  updateActions();
  const all = clearZip();
  $('#summary').textContent = 'Converting…';
  const sources = page.items.filter((item) => item.described && !item.database && item.root.isConnected);
  const outcomes = await Promise.all(sources.map((item) => convertItem(item, sources.length)));
  const done = outcomes.filter((o) => o.blob);
  if (done.length > 1) {
    const zip = await page.worker.request('zip', { entries: done.map(({ name, blob, crc }) => ({ name, blob, crc })) }).done;
    if (zip.ok) {
      const link = downloadLink(zip.blob, kZipName, `Download all ${done.length} as ${kZipName}`);
      page.zipUrl = link.href;
      page.zipStored = done.flatMap((outcome) => outcome.item.stored);
      all.replaceChildren(link);
      zip.names.forEach((entry, i) => {
        if (entry !== done[i].name && done[i].item.root.isConnected) {
          $('.status', done[i].item.root).append(element('p', { className: 'note', textContent: `In the zip as “${entry}”.` }));
        }
      });
    } else {
      all.replaceChildren(errorNode(zip));
    }
  }
  const inspected = page.items.filter((item) => item.described && item.database).length;
  $('#summary').textContent = summaryText(outcomes, inspected);
  page.converting = false;
  updateActions();
}

// A database: what `korvane inspect` shows of it, its pictures, and its payload on request.
function addDatabase(item) {
  item.database = true;
  const root = $('#database-item').content.firstElementChild.cloneNode(true);
  placeCard(item, root);
  itemHead(item, root);
  const list = $('.inspection', root);
  const extract = $('.extract', root);
  extract.setAttribute('aria-label', 'Extract the payload of ' + item.file.name);
  extract.disabled = true;
  $('.records', root).hidden = true;
  list.append(element('dt', { textContent: 'Verdict' }), element('dd', { textContent: 'checking…' }));
  const request = page.worker.request('inspect', { file: item.file, fit: previewFit() });
  item.previewing = request.id;
  request.done.then((result) => {
    item.previewing = null;
    if (result.cancelled) return;
    list.replaceChildren();
    const row = (term, value) => list.append(element('dt', { textContent: term }), element('dd', { textContent: value }));
    if (result.name !== undefined) {
      row('Name', result.name);
      row('Type', result.type);
      row('Records', String(result.recordCount));
      row('Payload', result.payloadLength + ' bytes');
      if (result.bitmaps) {
        const labels = ['Full-size bitmap', 'Reduced bitmap'];
        result.bitmaps.forEach((b, i) => row(labels[i],
          `${b.columns} × ${b.rows} (${b.groupsPerRow} groups of 8 pixels per row), ${b.length} bytes`));
      }
      const body = $('tbody', root);
      for (const r of result.records) {
        body.append(element('tr', {}, [
          element('td', { textContent: String(r.index) }), element('td', { textContent: String(r.offset) }),
          element('td', { textContent: String(r.prefix) }), element('td', { textContent: String(r.stored) }),
          element('td', { textContent: r.index === 0 ? page.types.headerRecord : String(r.piece) })]));
      }
      $('.records', root).hidden = false;
    }
    const verdict = element('dd', { className: result.ok ? 'ok' : 'error' });
    if (result.ok) verdict.textContent = 'ok: every record verified';
    else verdict.append('damaged: ', errorNode(result));
    list.append(element('dt', { textContent: 'Verdict' }), verdict);
    if (result.preview && result.preview.ok) {
      $('.pictures', root).hidden = false;
      showPreview(root, result.preview);
    }
    extract.disabled = !result.ok;
  });
  extract.addEventListener('click', () => extractItem(item));
}

function extractItem(item) {
  const extract = $('.extract', item.root);
  extract.disabled = true;
  const request = page.worker.request('extract', { file: item.file });
  item.running = request.id;
  request.done.then((result) => {
    item.running = null;
    extract.disabled = false;
    if (result.cancelled) return;
    if (!result.ok) {
      showStatus(item, errorNode(result));
      return;
    }
    const saved = KorvaneZip.plainName(result.fileName, 'extracted');
    const link = downloadLink(result.blob, saved, null, item.file.name);
    item.urls.push(link.href);
    showStatus(item, link, ...savedNotes(result.fileName, saved));
    link.focus();
  });
}

// ---- start ----

function start() {
  const loading = $('#loading');
  const choose = $('#choose');
  choose.disabled = true;
  // A worker cannot start from a file on the disk: the page needs a web server, any will do.
  if (location.protocol === 'file:') {
    loading.classList.add('error');
    loading.textContent = 'This page must be opened from a web server: a browser does not start its converter ' +
      'from a file on the disk. Serve this folder with any static web server (in Korvane\'s source, ' +
      './build.sh serve-web does) and open the address it gives.';
    return;
  }
  holdStorage();
  page.worker = new Converter(kWorkers, (why) => {
    loading.hidden = false;
    loading.textContent = 'The converter could not be started: ' + why;
  });
  const input = $('#files');
  page.worker.request('types').done.then((types) => {
    setUpTypes(types);
    loading.hidden = true;
    choose.disabled = false;
    document.body.classList.add('ready');
  });
  choose.addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    if (page.types) addFiles(input.files);
    input.value = '';
  });
  $('#convert').addEventListener('click', convertAll);
  $('#clear').addEventListener('click', () => {
    for (const item of [...page.items]) removeItem(item);
    clearZip();
    page.worker.recycle();
  });

  // Files dropped anywhere on the page.
  const drop = $('#drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (page.types && event.dataTransfer.files.length) addFiles(event.dataTransfer.files);
  });

  // Offline after the first visit.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
}

start();
