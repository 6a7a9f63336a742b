#pragma once

#include "kest/src/utils/inherited.h"
#include "kest/src/utils/lerp.h"

#include "core/util/enum.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>

namespace kest {

#define KEST_HOVER_STRATEGY(V)                                                                 \
  V(onTap) V(onTapDown) V(onTapUp) V(onTapCancel) V(onTapOutside) V(onDoubleTapDown)           \
  V(onDoubleTapCancel) V(onLongPressDown) V(onLongPressStart) V(onLongPressUp)                 \
  V(onLongPressEnd) V(onLongPressCancel)
TARNWICK_ENUM(KestHoverStrategy, KEST_HOVER_STRATEGY) // "KestHoverStrategy.onTap"

// A hover listener. std::function has no equality, so a callback carries an
// identity: the receiver and the bound member function, or a fresh token for
// a free-standing function (equal only to its own copies).
class KestHoverCallback {
public:
  explicit KestHoverCallback(std::function<void(bool)> call);
  // Themes holding the callback are shared freely and may outlive the
  // receiver; a call after the receiver is gone does nothing.
  template <class R, class M>
    requires std::derived_from<R, QObject>
  static KestHoverCallback bind(R *receiver, M R::*method) {
    KestHoverCallback cb([guard = QPointer<R>(receiver), method](bool hovered) {
      if (R *alive = guard.data())
        (alive->*method)(hovered);
    });
    cb._receiver = receiver;
    cb._function = memberHash(method);
    return cb;
  }

  void operator()(bool hovered) const { _call(hovered); }
  bool operator==(const KestHoverCallback &o) const {
    return _receiver == o._receiver && _function == o._function;
  }
  std::size_t hash() const;

private:
  template <class M> static std::size_t memberHash(M method) {
    unsigned char bytes[sizeof(M)];
    std::memcpy(bytes, &method, sizeof(M));
    std::size_t h = 1469598103934665603ULL;
    for (unsigned char b : bytes)
      h = (h ^ b) * 1099511628211ULL;
    return h;
  }
  std::function<void(bool)> _call;
  const void *_receiver = nullptr;
  std::size_t _function = 0;
};

// Which gesture events switch hover on and off. An event in both sets
// toggles; one in neither leaves the state alone.
class KestHoverStrategies {
public:
  KestHoverStrategies(std::set<KestHoverStrategy> hover, std::set<KestHoverStrategy> unhover,
                      Duration longPressDuration,
                      std::optional<KestHoverCallback> onHoverChange = std::nullopt)
      : hover(std::move(hover)), unhover(std::move(unhover)),
        longPressDuration(longPressDuration), onHoverChange(std::move(onHoverChange)) {}

  std::set<KestHoverStrategy> hover;
  std::set<KestHoverStrategy> unhover;
  Duration longPressDuration;
  std::optional<KestHoverCallback> onHoverChange;

  // The theme data's default and the tooltip's (where a tap toggles).
  static const KestHoverStrategies &defaults();
  static const KestHoverStrategies &tooltip();

  struct Patch {
    std::optional<Duration> longPressDuration;
    std::optional<KestHoverCallback> onHoverChange;
  };
  KestHoverStrategies copyWith(const Patch &patch) const;

  // The hover state after `event` when it was `hovered`.
  bool next(KestHoverStrategy event, bool hovered) const;

  bool operator==(const KestHoverStrategies &o) const {
    return hover == o.hover && unhover == o.unhover &&
           longPressDuration == o.longPressDuration && onHoverChange == o.onHoverChange;
  }
};

std::size_t hashValue(const KestHoverStrategies &v);

// The hover strategies of a subtree: the theme's, or a tooltip's copy that
// carries its callback. A detector without its own set reads this one.
using KestHoverStrategiesProvider = KestProvider<KestHoverStrategies>;

} // namespace kest
