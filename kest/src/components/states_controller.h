#pragma once

#include "core/util/enum.h"

#include <QObject>

#include <initializer_list>

namespace kest {

#define KEST_STATE(V) V(disabled) V(focused) V(hovered) V(pressed)
TARNWICK_ENUM(KestState, KEST_STATE) // "KestState.hovered"

// A set of interaction states, compared by value.
class KestStates {
public:
  KestStates() = default;
  KestStates(std::initializer_list<KestState> states) {
    for (KestState s : states)
      _bits |= bit(s);
  }

  bool contains(KestState state) const { return _bits & bit(state); }
  bool isEmpty() const { return _bits == 0; }
  KestStates with(KestState state, bool present) const {
    KestStates next = *this;
    next._bits = present ? (_bits | bit(state)) : (_bits & ~bit(state));
    return next;
  }
  bool operator==(const KestStates &) const = default;

private:
  static unsigned bit(KestState s) { return 1u << unsigned(s); }
  unsigned _bits = 0;
};

// The observable interaction states of a control. A control given one by
// its caller reads it; otherwise the control owns its own.
class KestStatesController : public QObject {
  Q_OBJECT
public:
  explicit KestStatesController(KestStates initial = {}, QObject *parent = nullptr)
      : QObject(parent), _value(initial) {}

  const KestStates &value() const { return _value; }
  bool contains(KestState state) const { return _value.contains(state); }

  // Adds or removes `state`; notifies only when the set changed.
  void update(KestState state, bool add);

signals:
  void changed(const kest::KestStates &states);

private:
  KestStates _value;
};

} // namespace kest
