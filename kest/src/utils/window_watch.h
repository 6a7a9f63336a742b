#pragma once

// Follows the window a widget sits in: its resizes (a breakpoint, a
// placement or a surface size depends on the window's, not the widget's,
// size) and, when asked, its moves to another screen.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kest {

class WindowWatch : public QObject {
public:
  // Whether a widget that is its own window is watched too (its resizes
  // also reach its own resizeEvent).
  enum class Self { skip, watch };

  // `onScreen`, when given, hears the window's screen changes.
  WindowWatch(QWidget *widget, Self self, std::function<void()> onResize, std::function<void()> onScreen = {});

  // Follows the widget's window as it is now (after a reparent or a show),
  // letting go of the one before.
  void follow();
  QWidget *window() const { return _window; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *_widget;
  Self _self;
  std::function<void()> _onResize;
  std::function<void()> _onScreen;
  QPointer<QWidget> _window;
  QMetaObject::Connection _screen;
};

} // namespace kest
