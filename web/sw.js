// Keeps the page's own files so that it opens without the service and says
// that the service cannot be reached, instead of the browser's error page.
// The API is never kept: a room's state from the cache would be a lie.

const CACHE = 'melvaro-page-1';
// What every page loads; the technicians' code and the icons are kept as they
// are fetched, so a phone of staff never downloads them for nothing.
const FILES = ['./', 'style.css', 'icon.svg', 'js/app.js', 'js/fields.js', 'js/i18n.js',
  'js/panel.js', 'js/scenes.js', 'js/sync.js', 'js/venue.js', 'js/words.js'];

const OFFLINE = '<!doctype html><html lang="zh-CN"><meta charset="utf-8">' +
  '<meta name="viewport" content="width=device-width, initial-scale=1"><title>Melvaro</title>' +
  '<body style="font-family:sans-serif;padding:1rem;background:#121417;color:#e9e9e6">' +
  '<h1>无法连接到服务</h1><p lang="en">Cannot reach the service.</p></body></html>';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The service's files first, so that an updated page is used as soon as the
// service has it; the kept copy only when the service cannot be reached.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== location.origin ||
      url.pathname.startsWith('/api/') || url.pathname === '/api') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((c) => c.put(event.request, copy));
    }
    return response;
  }).catch(async () => {
    const kept = await caches.match(event.request, { ignoreSearch: true });
    if (kept) return kept;
    if (event.request.mode === 'navigate') {
      return (await caches.match('./')) ??
        new Response(OFFLINE, { headers: { 'Content-Type': 'text/html; charset=utf-8' } });
    }
    return Response.error();
  }));
});
