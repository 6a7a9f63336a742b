#pragma once

// Kit cursors are Qt's widget cursors: a widget shows its own shape while
// the pointer is over it, else its parent's, so "defer" is no cursor of the
// widget's own.

#include "kest/src/utils/enums.h"
#include "kest/src/utils/inherited.h"

#include <QObject>
#include <QWidget>

namespace kest {

// Shows `cursor` on `widget`; `defer` unsets the widget's own cursor.
void applyMouseCursor(QWidget *widget, MouseCursor cursor);

// The application's one cursor: the root shows it, every widget below that
// sets none of its own inherits it.
class KestMouseCursorController : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  MouseCursor cursor() const { return _cursor; }
  void setCursor(MouseCursor cursor);

signals:
  void changed();

private:
  MouseCursor _cursor = MouseCursor::defer;
};

// Offers one cursor controller to a root and its logical descendants and
// shows its cursor on the root.
class KestMouseCursorProvider : public KestInherited {
  Q_OBJECT
public:
  explicit KestMouseCursorProvider(QWidget *root);

  KestMouseCursorController *controller() const { return _controller; }

  static KestMouseCursorController *maybeOf(const QWidget *widget);

private:
  KestMouseCursorController *_controller;
};

} // namespace kest
