/*
 * Maps the kit's pointer shapes to Qt cursors and keeps a root widget's cursor in step with a
 * shared controller. Setting a different cursor on the controller emits changed(), and the
 * provider then applies it to its host.
 */
#include "kest/src/utils/cursor.h"

namespace kest {

void applyMouseCursor(QWidget *widget, MouseCursor cursor) {
  switch (cursor) {
  case MouseCursor::defer:
    widget->unsetCursor();
    return;
  case MouseCursor::basic:
    widget->setCursor(Qt::ArrowCursor);
    return;
  case MouseCursor::click:
    widget->setCursor(Qt::PointingHandCursor);
    return;
  case MouseCursor::forbidden:
    widget->setCursor(Qt::ForbiddenCursor);
    return;
  case MouseCursor::text:
    widget->setCursor(Qt::IBeamCursor);
    return;
  }
}

void KestMouseCursorController::setCursor(MouseCursor cursor) {
  // Setting the same cursor again emits nothing.
  if (cursor == _cursor)
    return;
  _cursor = cursor;
  emit changed();
}

KestMouseCursorProvider::KestMouseCursorProvider(QWidget *root)
    : KestInherited(root), _controller(new KestMouseCursorController(this)) {
  // The controller starts at defer, so this clears a cursor the root had set for itself.
  applyMouseCursor(root, _controller->cursor());
  connect(_controller, &KestMouseCursorController::changed, this, [this] {
    // The host is looked up at each change and may be null by then.
    if (QWidget *root = host())
      applyMouseCursor(root, _controller->cursor());
  });
  attached();
}

KestMouseCursorController *KestMouseCursorProvider::maybeOf(const QWidget *widget) {
  auto *provider = KestInherited::find<KestMouseCursorProvider>(widget);
  return provider ? provider->controller() : nullptr;
}

} // namespace kest

#include "moc_cursor.cpp"
