// The page: the files a person picks or drops, their fields, previews, inspections and downloads.
// It only shows things; every conversion, inspection and preview runs in web/worker.js.
'use strict';

// A conversion shorter than this shows no progress, as in the desktop programs.
const kProgressDelay = 500;
const kZipName = 'helio-databases.zip';

// ---- the worker ----

// Sends requests to the worker and hands each answer to its promise. Cancelling a request ends the
// worker (the module cannot be interrupted while it runs) and starts a fresh one, to which every
// other request still waiting is sent again.
class Converter {
  constructor(onFailure) {
    this.next = 1;
    this.pending = new Map();
    this.onFailure = onFailure;
    this.start();
  }

  start() {
    this.worker = new Worker('worker.js');
    this.worker.onmessage = (event) => {
      const { id, result, progress } = event.data;
      const request = this.pending.get(id);
      if (!request) return;
      if (progress) {
        if (request.onProgress) request.onProgress(progress[0], progress[1]);
        return;
      }
      this.pending.delete(id);
      // A module that failed on its own (out of memory) cannot go on: the others go to a new one.
      if (result && result.fault) this.restart();
      request.resolve(result);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.onFailure(event.message || 'the converter could not be started');
    };
  }

  // Returns the request's id and a promise of its answer.
  request(op, args = {}, onProgress = null) {
    const id = this.next++;
    const message = { id, op, ...args };
    const done = new Promise((resolve) => this.pending.set(id, { message, resolve, onProgress }));
    this.worker.postMessage(message);
    return { id, done };
  }

  cancel(id) {
    const request = this.pending.get(id);
    if (!request) return;
    this.pending.delete(id);
    this.restart();
    request.resolve({ cancelled: true });
  }

  restart() {
    this.worker.terminate();
    this.start();
    for (const other of this.pending.values()) this.worker.postMessage(other.message);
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

function downloadLink(blob, fileName, text) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: fileName, className: 'download' });
  link.append(text || 'Download ' + fileName, element('span', { className: 'size', textContent: ' ' + sizeText(blob.size) }));
  return link;
}

// Draws gray pixels (one byte each) on a canvas at their own size.
function drawGray(canvas, width, height, pixels, from) {
  canvas.width = Math.max(width, 1);
  canvas.height = Math.max(height, 1);
  if (width === 0 || height === 0) return;
  const image = new ImageData(width, height);
  for (let i = 0, o = 0; i < width * height; i++, o += 4) {
    const g = pixels[from + i];
    image.data[o] = g;
    image.data[o + 1] = g;
    image.data[o + 2] = g;
    image.data[o + 3] = 255;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
}

// Shows a preview's two bitmaps in an item's figures.
function showPreview(root, preview) {
  const [full, reduced] = preview.bitmaps;
  const fullCanvas = $('.full canvas', root);
  const reducedCanvas = $('.reduced canvas', root);
  drawGray(fullCanvas, full.columns, full.rows, preview.pixels, 0);
  drawGray(reducedCanvas, reduced.columns, reduced.rows, preview.pixels, full.columns * full.rows);
  fullCanvas.setAttribute('aria-label', `4-bit gray picture at full size, ${full.columns} × ${full.rows} pixels`);
  reducedCanvas.setAttribute('aria-label', `4-bit gray copy reduced to fit 160 × 160, ${reduced.columns} × ${reduced.rows} pixels`);
  $('.full figcaption', root).textContent = `${root.classList.contains('database') ? 'Full size' : 'On the handheld, full size'}: ${full.columns} × ${full.rows}`;
  $('.reduced figcaption', root).textContent = `Reduced to fit 160 × 160: ${reduced.columns} × ${reduced.rows}`;
}

// ---- the page ----

const page = {
  worker: null,
  types: null,   // {table: [[extension, type]...], types: [...], grayscale}
  items: [],
  nextItem: 1,
  converting: false,
};

function setUpTypes(types) {
  page.types = types;
  const list = $('#types');
  for (const type of [...types.types].sort()) list.append(element('option', { value: type }));
}

function isDatabase(file) { return /\.hdb$/i.test(file.name); }

function addFiles(files) {
  for (const file of files) {
    const item = { id: page.nextItem++, file, urls: [] };
    page.items.push(item);
    if (isDatabase(file)) addDatabase(item);
    else addSource(item);
  }
  $('#actions').hidden = page.items.length === 0;
  $('#convert').disabled = !page.items.some((item) => !item.database);
}

function itemHead(item, root) {
  $('.file-name', root).textContent = item.file.name;
  $('.file-size', root).textContent = sizeText(item.file.size);
  const remove = $('.remove', root);
  remove.setAttribute('aria-label', 'Remove ' + item.file.name);
  remove.addEventListener('click', () => removeItem(item));
}

function removeItem(item) {
  if (item.running) page.worker.cancel(item.running);
  for (const url of item.urls) URL.revokeObjectURL(url);
  item.root.remove();
  page.items = page.items.filter((other) => other !== item);
  $('#actions').hidden = page.items.length === 0;
  $('#convert').disabled = !page.items.some((other) => !other.database);
}

// A source: its type, Helio name and output name, as picking it in the dialog fills them in.
function addSource(item) {
  const root = $('#source-item').content.firstElementChild.cloneNode(true);
  item.root = root;
  itemHead(item, root);
  const n = item.id;
  for (const field of ['type', 'name', 'output']) $('.' + field, root).id = `${field}-${n}`;
  $('#items').append(root);
  page.worker.request('describe', { fileName: item.file.name }).done.then((described) => {
    if (described.type) $('.type', root).value = described.type;
    $('.name', root).value = described.name;
    $('.output', root).value = described.output;
    updatePictures(item);
  });
  $('.type', root).addEventListener('input', () => updatePictures(item));
}

// A picture shows, before it is converted, what the handheld will show.
function updatePictures(item) {
  const root = item.root;
  const isPicture = $('.type', root).value === page.types.grayscale;
  $('.pictures', root).hidden = !isPicture || item.previewFailed;
  if (!isPicture && item.previewFailed) {
    // Its failure as a picture says nothing of it as another type; as a picture again, it is tried again.
    item.preview = item.previewFailed = false;
    showStatus(item);
  }
  if (!isPicture || item.preview) return;
  item.preview = true;
  const img = $('.original img', root);
  const url = URL.createObjectURL(item.file);
  item.urls.push(url);
  img.src = url;
  img.alt = 'Original picture ' + item.file.name;
  img.onload = () => { $('.original figcaption', root).textContent = `Original: ${img.naturalWidth} × ${img.naturalHeight}`; };
  // A picture the browser cannot show itself (a BMP it does not read) still gets its preview.
  img.onerror = () => { $('.original', root).hidden = true; };
  $('.pictures', root).setAttribute('aria-busy', 'true');
  page.worker.request('preview', { file: item.file }).done.then((result) => {
    $('.pictures', root).removeAttribute('aria-busy');
    if (result.ok) {
      showPreview(root, result);
      root.classList.add('previewed');
      return;
    }
    item.previewFailed = true;
    $('.pictures', root).hidden = true;
    if ($('.type', root).value === page.types.grayscale) showStatus(item, errorNode(result));
  });
}

function showStatus(item, ...nodes) {
  $('.status', item.root).replaceChildren(...nodes);
}

// Converts one source; resolves to the database's Blob, or null.
function convertItem(item) {
  const root = item.root;
  const type = $('.type', root).value;
  const name = $('.name', root).value;
  const output = $('.output', root).value.trim() || $('.name', root).value + '.hdb';
  root.classList.remove('converted', 'failed');
  const progress = element('progress', { max: 1, value: 0 });
  progress.setAttribute('aria-label', 'Converting ' + item.file.name);
  const cancel = element('button', { type: 'button', textContent: 'Cancel', className: 'cancel' });
  cancel.setAttribute('aria-label', 'Cancel converting ' + item.file.name);
  const line = element('p', { className: 'progress-line' }, ['Converting…']);
  showStatus(item, line);
  const request = page.worker.request('convert', { file: item.file, type, name }, (done, total) => {
    progress.max = total;
    progress.value = done;
  });
  item.running = request.id;
  // Only a conversion that takes a while shows how far it is.
  const timer = setTimeout(() => line.replaceChildren(progress, ' ', cancel), kProgressDelay);
  cancel.addEventListener('click', () => page.worker.cancel(request.id));
  return request.done.then((result) => {
    clearTimeout(timer);
    item.running = null;
    if (result.cancelled) {
      if (root.isConnected) showStatus(item, element('p', { textContent: 'Cancelled: nothing was written.' }));
      return null;
    }
    if (!result.ok) {
      root.classList.add('failed');
      showStatus(item, errorNode(result));
      return null;
    }
    const link = downloadLink(result.blob, output);
    item.urls.push(link.href);
    root.classList.add('converted');
    showStatus(item, link);
    return { name: output, blob: result.blob };
  });
}

// Converts every source in turn; one that fails never stops the others. Several databases also
// come as one zip.
async function convertAll() {
  if (page.converting) return;
  page.converting = true;
  $('#convert').disabled = true;
  const all = $('#all');
  all.replaceChildren();
  const done = [];
  for (const item of [...page.items]) {
    if (item.database || !item.root.isConnected) continue;
    const database = await convertItem(item);
    if (database) done.push(database);
  }
  if (done.length > 1) {
    const names = new Map();
    const entries = done.map(({ name, blob }) => {
      // Two outputs of one name would overwrite each other when unpacked.
      const count = (names.get(name) || 0) + 1;
      names.set(name, count);
      return { name: count === 1 ? name : name.replace(/(\.hdb)?$/i, ` (${count})$1`), blob };
    });
    const zip = await page.worker.request('zip', { entries }).done;
    if (zip.ok) all.replaceChildren(downloadLink(zip.blob, kZipName, `Download all ${done.length} as ${kZipName}`));
  }
  page.converting = false;
  $('#convert').disabled = false;
}

// A database: what `korvane inspect` shows of it, its pictures, and its payload on request.
function addDatabase(item) {
  item.database = true;
  const root = $('#database-item').content.firstElementChild.cloneNode(true);
  item.root = root;
  itemHead(item, root);
  $('#items').append(root);
  const list = $('.inspection', root);
  const extract = $('.extract', root);
  extract.setAttribute('aria-label', 'Extract the payload of ' + item.file.name);
  extract.disabled = true;
  $('.records', root).hidden = true;
  list.append(element('dt', { textContent: 'Verdict' }), element('dd', { textContent: 'checking…' }));
  page.worker.request('inspect', { file: item.file }).done.then((result) => {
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
          element('td', { textContent: r.index === 0 ? '"ZDOC" header' : String(r.piece) })]));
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
    item.type = result.type;
  });
  extract.addEventListener('click', () => extractItem(item));
}

// The payload back as a file: named after the database, with the first extension the type table
// gives its type, so that a story or a text opens as what it was.
function payloadName(item) {
  const base = item.file.name.replace(/\.hdb$/i, '');
  const entry = page.types.table.find(([, type]) => type === item.type);
  return base + (entry && item.type !== page.types.grayscale ? entry[0] : '.bin');
}

function extractItem(item) {
  const extract = $('.extract', item.root);
  extract.disabled = true;
  page.worker.request('extract', { file: item.file }).done.then((result) => {
    extract.disabled = false;
    if (!result.ok) {
      showStatus(item, errorNode(result));
      return;
    }
    const link = downloadLink(result.blob, payloadName(item));
    item.urls.push(link.href);
    showStatus(item, link);
    link.focus();
  });
}

// ---- start ----

function start() {
  const loading = $('#loading');
  page.worker = new Converter((why) => {
    loading.hidden = false;
    loading.textContent = 'The converter could not be started: ' + why;
  });
  const input = $('#files');
  $('#choose').disabled = true;
  page.worker.request('types').done.then((types) => {
    setUpTypes(types);
    loading.hidden = true;
    $('#choose').disabled = false;
    document.body.classList.add('ready');
  });
  $('#choose').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    if (page.types) addFiles(input.files);
    input.value = '';
  });
  $('#convert').addEventListener('click', convertAll);
  $('#clear').addEventListener('click', () => { for (const item of [...page.items]) removeItem(item); });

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
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

start();
