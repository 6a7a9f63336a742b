// Answers the page's dark colour-scheme query with the preview's brightness
// and tells the page's listeners when it changes.
(function () {
  var DARK_QUERY = '(prefers-color-scheme: dark)';

  function makeList() {
    var list = {
      media: DARK_QUERY,
      onchange: null,
      addEventListener: function (type, listener) {
        if (type === 'change') window.__tarnwickThemePatch.listeners.push(listener);
      },
      removeEventListener: function (type, listener) {
        var listeners = window.__tarnwickThemePatch.listeners;
        var at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      },
      addListener: function (listener) { list.addEventListener('change', listener); },
      removeListener: function (listener) { list.removeEventListener('change', listener); },
      dispatchEvent: function () { return true; }
    };
    Object.defineProperty(list, 'matches', {
      enumerable: true,
      get: function () { return window.__tarnwickThemePatch.isDark; }
    });
    return list;
  }

  // At document creation there is no root element yet: the scheme is set
  // once it exists.
  function setScheme() {
    var root = document.documentElement;
    var scheme = window.__tarnwickThemePatch.isDark ? 'dark' : 'light';
    if (root) {
      root.style.colorScheme = scheme;
      return;
    }
    new MutationObserver(function (records, observer) {
      if (!document.documentElement) return;
      observer.disconnect();
      document.documentElement.style.colorScheme = window.__tarnwickThemePatch.isDark ? 'dark' : 'light';
    }).observe(document, { childList: true });
  }

  window.tarnwickApplyPreviewTheme = function (isDark) {
    var patch = window.__tarnwickThemePatch;
    if (!patch) {
      patch = window.__tarnwickThemePatch = { isDark: isDark, mql: null, listeners: [] };
      var nativeMatchMedia = window.matchMedia.bind(window);
      window.matchMedia = function (query) {
        if (query !== DARK_QUERY) return nativeMatchMedia(query);
        if (!patch.mql) patch.mql = makeList();
        return patch.mql;
      };
    }
    var changed = patch.isDark !== isDark;
    patch.isDark = isDark;
    setScheme();
    if (!changed) return;
    var event = { matches: isDark, media: DARK_QUERY };
    patch.listeners.slice().forEach(function (listener) {
      try { listener(event); } catch (e) {}
    });
    if (patch.mql && typeof patch.mql.onchange === 'function') {
      try { patch.mql.onchange(event); } catch (e) {}
    }
  };
  // The call with the brightness this shim is built for follows here.
