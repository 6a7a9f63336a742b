/*
 * Asks the key's navigator whether it can pop; a null key counts as nothing pushed.
 */
#include "app/widgets/nothing_pushed.h"

#include "kest/src/raw_components/navigator/navigator.h"

namespace tarnwick {

bool nothingPushedOver(const kest::KestNavigatorKey *navigatorKey) {
  const kest::KestNavigator *navigator = navigatorKey ? navigatorKey->currentState() : nullptr;
  return !navigator || !navigator->canPop();
}

} // namespace tarnwick
