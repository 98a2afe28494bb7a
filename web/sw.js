// Keeps the page and the module for use without a network, one build at a time. The cache is
// named after a digest of every file of the build, and all of them are taken from it: a page, its
// worker and its module always come from the same build. The module with the HEIF decoders
// (kLater) is fetched only once a page needs it, and kept from then on: it is taken from the
// network only when its digest is this build's, so that a page never runs another build's (after
// a new build is put on the server, an open page of the old one gets 409 and says to reload). A
// new build's service worker fills its own cache beside the old one and takes over only once no
// page of the old build is open (the browser's own waiting), then deletes the old cache.
'use strict';

const kCache = 'korvane-@KORVANE_BUILD@';
const kFiles = [@KORVANE_FILES@];
// The SHA-256 of each, in hexadecimal.
const kLater = {@KORVANE_LATER@};

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) =>
    cache.addAll(kFiles.map((name) => new Request(name, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('korvane-') && name !== kCache)
      .map((name) => caches.delete(name))))
    // The first visit's page came from the network as this build was: it is kept offline too.
    .then(() => self.clients.claim()));
});

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// One of kLater from the network, kept when it is this build's; 409 when it is another's.
async function later(request, name, cache) {
  const response = await fetch(request, { cache: 'no-cache' });
  if (!response.ok) return response;
  const digest = hex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
  if (digest !== kLater[name]) return new Response('', { status: 409, statusText: 'Another build' });
  await cache.put(request, response.clone());
  return response;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  const name = new URL(request.url).pathname.split('/').pop();
  event.respondWith(caches.open(kCache).then((cache) => cache.match(request, { ignoreSearch: true })
    .then((cached) => cached || (name in kLater ? later(request, name, cache) : fetch(request)))));
});
