#pragma once

namespace kest {
class KestNavigatorKey;
}

namespace tarnwick {

// True when the key has no navigator now, or its navigator shows only its
// first route; false while a dialog or page covers it.
bool nothingPushedOver(const kest::KestNavigatorKey *navigatorKey);

} // namespace tarnwick
