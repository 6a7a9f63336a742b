// Starts the app's main when the development server has not asked for it
// 2.5 s after the run-main hook appeared; watches for about a minute.
(function () {
  if (window.__tarnwickPreviewBootstrap) return;
  window.__tarnwickPreviewBootstrap = true;
  var firstSeen = null;
  var ticks = 0;
  var TICK_LIMIT = 240;

  function tick() {
    ticks += 1;
    if (window.$dartMainExecuted) return;
    if (typeof window.$dartRunMain === 'function') {
      var now = Date.now();
      if (firstSeen === null) firstSeen = now;
      if (now - firstSeen >= 2500) {
        try {
          window.$dartRunMain();
        } catch (error) {
          console.error('Tarnwick preview bootstrap failed:', error);
        }
        return;
      }
    }
    if (ticks < TICK_LIMIT) setTimeout(tick, 250);
  }

  setTimeout(tick, 500);
})();
