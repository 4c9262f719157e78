// The console and Stop need shared memory between the page and its worker, which browsers give
// only to a page served with the cross-origin isolation headers. A plain static server sends
// none, so a service worker (sw.js) adds them. It is installed on the first visit without
// holding the page up: concurroIsolation resolves when it is active, and the page reloads under
// it when the first Compile needs it.
// The registration waits for the page's load, so that it does not compete with building the page.
if (!self.crossOriginIsolated && 'serviceWorker' in navigator && self.isSecureContext) {
  self.concurroIsolation = new Promise((resolve) => addEventListener('load', resolve, { once: true }))
    .then(() => navigator.serviceWorker.register('sw.js'))
    .then(() => navigator.serviceWorker.ready);
  self.concurroIsolation.catch(() => {});
}
// An isolated page starts its worker at once, so that the compiler loads while the page's own
// script is read; the page takes the worker over (session.js).
if (self.crossOriginIsolated) self.concurroWorker = new Worker('worker.js');
