#pragma once

// Mouse and key events for component tests, sent to the window as the
// platform would send them, so Qt does its own hit test, enter and leave.
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kest::test {

class Pointer {
public:
  explicit Pointer(QWidget *window) : _window(window) { QApplication::setActiveWindow(window); }

  void moveTo(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, _buttons); }
  void press(QPointF p) {
    moveTo(p);
    _buttons = Qt::LeftButton;
    send(QEvent::MouseButtonPress, p, Qt::LeftButton, _buttons);
  }
  void release(QPointF p) {
    _buttons = Qt::NoButton;
    send(QEvent::MouseButtonRelease, p, Qt::LeftButton, _buttons);
  }
  void click(QPointF p) {
    press(p);
    release(p);
  }
  // A key press and release to the focus widget.
  static void key(Qt::Key key, bool autoRepeat = false) {
    QWidget *target = QApplication::focusWidget();
    if (!target)
      return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &release);
    ManualClock::flush();
  }

private:
  void send(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWindow *window = _window->windowHandle();
    QMouseEvent event(type, p, window->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    ManualClock::flush();
  }

  QWidget *_window;
  Qt::MouseButtons _buttons = Qt::NoButton;
};

} // namespace kest::test
