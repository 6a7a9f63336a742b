/*
 * Stores the changed state set before emitting, so a slot reading value() sees the new one.
 */
#include "kest/src/components/states_controller.h"

namespace kest {

void KestStatesController::update(KestState state, bool add) {
  const KestStates next = _value.with(state, add);
  if (next == _value)
    return;
  _value = next;
  emit changed(_value);
}

} // namespace kest

#include "moc_states_controller.cpp"
