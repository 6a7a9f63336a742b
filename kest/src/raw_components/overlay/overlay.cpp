/*
 * Keeps an ordered list of floating widgets above the other children of a root widget. insert()
 * appends to the list, reparents and raises; the event filter on the root raises the list again
 * when a foreign child arrives and passes resizes on as rootResized().
 */
#include "kest/src/raw_components/overlay/overlay.h"

#include "kest/src/theme/theme.h"

#include <QChildEvent>
#include <QEvent>

namespace kest {

KestOverlay::KestOverlay(QWidget *root) : KestInherited(root) {
  root->installEventFilter(this);
  attached();
}

KestOverlay::~KestOverlay() {
  if (root())
    root()->removeEventFilter(this);
}

void KestOverlay::insert(QWidget *entry, QWidget *opener) {
  // Inserting an entry again moves it to the top instead of listing it twice.
  _entries.removeAll(entry);
  _entries.append(entry);
  if (entry->parentWidget() != root())
    entry->setParent(root());
  // The Qt parent is the root, so the link to the opener has to be recorded separately.
  setLogicalParent(entry, opener);
  raiseEntries();
}

void KestOverlay::remove(QWidget *entry) {
  if (_entries.removeAll(entry) > 0)
    entry->hide();
}

QList<QWidget *> KestOverlay::entries() const {
  QList<QWidget *> live;
  for (const auto &entry : _entries)
    if (entry)
      live.append(entry.data());
  return live;
}

KestOverlay *KestOverlay::maybeOf(const QWidget *widget) { return find<KestOverlay>(widget); }

KestOverlay *KestOverlay::of(const QWidget *widget) {
  if (auto *overlay = maybeOf(widget))
    return overlay;
  throw KestError(QStringLiteral("No KestOverlay is on the logical chain of ") +
                  KestTheme::describe(widget) + QStringLiteral("."));
}

void KestOverlay::raiseEntries() {
  // Entries deleted by their owner have become null pointers; they go before the loop calls
  // raise().
  _entries.removeAll(nullptr);
  for (const auto &entry : std::as_const(_entries))
    entry->raise();
}

bool KestOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == root()) {
    if (event->type() == QEvent::ChildAdded) {
      // A page widget added later must stay below the entries.
      QObject *child = static_cast<QChildEvent *>(event)->child();
      // insert() lists an entry before reparenting it, so the entry's own ChildAdded event does
      // not raise anything.
      if (child->isWidgetType() && !_entries.contains(static_cast<QWidget *>(child)))
        raiseEntries();
    } else if (event->type() == QEvent::Resize) {
      emit rootResized();
    }
  }
  return QObject::eventFilter(watched, event);
}

} // namespace kest

#include "moc_overlay.cpp"
