/*
 * Keeps an event filter, and a screen connection when one is wanted, on the window that currently
 * holds the widget; follow() moves both when that window changes, and eventFilter turns its
 * resizes into callbacks.
 */
#include "kest/src/utils/window_watch.h"

#include <QEvent>
#include <QWindow>

namespace kest {

WindowWatch::WindowWatch(QWidget *widget, Self self, std::function<void()> onResize, std::function<void()> onScreen)
    : QObject(widget), _widget(widget), _self(self), _onResize(std::move(onResize)), _onScreen(std::move(onScreen)) {}

void WindowWatch::follow() {
  QWidget *window = _widget->window();
  if (window == _window)
    return;
  // A QPointer, so a window destroyed since the last call reads as null here and is not touched.
  if (_window)
    _window->removeEventFilter(this);
  disconnect(_screen);
  _window = window;
  if (window == _widget && _self == Self::skip)
    return;
  window->installEventFilter(this);
  if (QWindow *handle = window->windowHandle(); handle && _onScreen)
    _screen = connect(handle, &QWindow::screenChanged, this, [this] { _onScreen(); });
}

bool WindowWatch::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Resize)
    _onResize();
  return QObject::eventFilter(watched, event);
}

} // namespace kest
