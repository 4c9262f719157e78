// The console and Stop need shared memory between the page and its worker, which browsers give
// only to a page served with the cross-origin isolation headers. A plain static server sends
// none, so a service worker (sw.js) adds them; the first visit reloads once under it.
if (!self.crossOriginIsolated && 'serviceWorker' in navigator && !sessionStorage.getItem('concurro.reloaded')) {
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => {
    sessionStorage.setItem('concurro.reloaded', '1');
    location.reload();
  });
} else if (self.crossOriginIsolated) {
  sessionStorage.removeItem('concurro.reloaded');
}
