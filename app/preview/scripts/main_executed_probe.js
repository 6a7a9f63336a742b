window.$dartMainExecuted === true || document.querySelector('flt-glass-pane, flt-scene-host, flutter-view') !== null
