// Keeps the page and the module for use without a network. Every file comes from the network when
// it can, so a new build is seen at once, and from the cache when it cannot.
'use strict';

const kCache = 'korvane-@PROJECT_VERSION@';
const kFiles = ['./', 'index.html', 'app.js', 'style.css', 'worker.js', 'korvane.js', 'korvane.wasm',
                'manifest.webmanifest', 'icon-32.png', 'icon-192.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== kCache).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(kCache).then((cache) => cache.put(request, copy));
    }
    return response;
  }).catch(() => caches.match(request, { ignoreSearch: true }).then((cached) => cached || Response.error())));
});
