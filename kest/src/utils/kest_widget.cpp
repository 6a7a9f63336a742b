#include "kest/src/utils/kest_widget.h"

#include <QEvent>

namespace kest {

void KestWidget::refreshSubtree(QWidget *root) {
  if (!root)
    return;
  if (auto *kit = qobject_cast<KestWidget *>(root))
    kit->refresh();
  for (KestWidget *child : root->findChildren<KestWidget *>())
    child->refresh();
}

bool KestWidget::event(QEvent *event) {
  // A new parent may bring other inherited values, for the whole subtree.
  if (event->type() == QEvent::ParentChange)
    refreshSubtree(this);
  return QWidget::event(event);
}

} // namespace kest
