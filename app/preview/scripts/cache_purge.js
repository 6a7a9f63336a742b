// Unregisters the page's service workers and empties its Cache Storage
// before a reload. A failure never holds the reload up.
(function () {
  window.__tarnwickCachesPurged = false;
  var jobs = [];
  try {
    if (navigator.serviceWorker) {
      jobs.push(navigator.serviceWorker.getRegistrations().then(function (registrations) {
        return Promise.all(registrations.map(function (registration) { return registration.unregister(); }));
      }));
    }
  } catch (e) {}
  try {
    if (window.caches) {
      jobs.push(caches.keys().then(function (names) {
        return Promise.all(names.map(function (name) { return caches.delete(name); }));
      }));
    }
  } catch (e) {}
  if (jobs.length === 0) {
    window.__tarnwickCachesPurged = true;
    return;
  }
  function done() { window.__tarnwickCachesPurged = true; }
  Promise.all(jobs.map(function (job) { return job.catch(function () {}); })).then(done, done);
})();
