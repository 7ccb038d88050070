// SPDX-License-Identifier: MIT
// The page's service worker: every file of the page kept in the cache on
// the first visit, so that the page loads and runs with no server. A request
// goes to the network first, so that a new build is seen at once where the
// server answers; the cache answers where it does not. No request leaves the
// page's own origin: there is none to another.
'use strict';

const kCache = 'skelvane-page';
const kFiles = [
  './', 'index.html', 'page.css', 'splash.png', 'manifest.webmanifest', 'icon-192.png',
  'icon-512.png', 'skelvane.js', 'skelvane.wasm', 'skelvane-simd.js', 'skelvane-simd.wasm',
  'run_worker.js',
  // The page's script, start.js and the modules it imports.
  'start.js', 'page.js', 'state.js', 'form.js', 'slider.js', 'dialogs.js', 'help.js',
  'keyboard.js', 'files.js', 'run.js', 'peek.js', 'plot.js', 'guess.js', 'address.js',
  'module_build.js', 'panel.js', 'help_panel.js',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      // The page's address with a query (?module=...) is the page itself.
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
