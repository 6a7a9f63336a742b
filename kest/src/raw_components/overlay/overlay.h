#pragma once

#include "kest/src/utils/inherited.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kest {

// The layer floating content (popovers, menus, tooltips, toasts) lives in.
// Its entries are direct children of the root, raised above the content in
// the order they were inserted; there is no covering layer widget, so a
// press where no entry lies still reaches the page. Each entry's logical
// parent is its opener, so theme, texts, providers and keys go through the
// opener. The overlay's coordinates are the root's.
class KestOverlay : public KestInherited {
  Q_OBJECT
public:
  explicit KestOverlay(QWidget *root);
  ~KestOverlay() override;

  QWidget *root() const { return host(); }

  // Makes `entry` a child of the root above the content and every earlier
  // entry, with `opener` as its logical parent. The entry is not shown.
  void insert(QWidget *entry, QWidget *opener);
  // Takes `entry` out of the overlay and hides it; its owner deletes it.
  void remove(QWidget *entry);
  // Live entries, bottom to top.
  QList<QWidget *> entries() const;

  // The overlay of the root on `widget`'s logical chain, if any.
  static KestOverlay *maybeOf(const QWidget *widget);
  // Throws KestError when there is none.
  static KestOverlay *of(const QWidget *widget);

signals:
  // The root changed size: shown entries place themselves again.
  void rootResized();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void raiseEntries();

  QList<QPointer<QWidget>> _entries;
};

} // namespace kest
