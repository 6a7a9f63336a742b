window.__tarnwickCachesPurged === true
