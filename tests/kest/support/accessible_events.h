#pragma once

// What a screen reader hears of the kit's announcements (states, names)
// while a recorder lives, as text ("focus button \"OK\"", "states
// disabled button \"Create\""), in order.
#include <QStringList>

class QAccessibleEvent;

namespace kest::test {

class AccessibleEvents {
public:
  // Takes the events from the bridge, as a listening client would hear them.
  AccessibleEvents();
  ~AccessibleEvents();
  AccessibleEvents(const AccessibleEvents &) = delete;
  AccessibleEvents &operator=(const AccessibleEvents &) = delete;

  // Recorded since the last take, which clears them.
  QStringList take();
  // Only those of one kind ("states", "name"), the kind word left off.
  QStringList take(const QString &kind);

private:
  static void record(QAccessibleEvent *event);
  static AccessibleEvents *_current;
  QStringList _events;
};

} // namespace kest::test
