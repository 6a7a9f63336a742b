#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace kest::test {

// A shown offscreen top level that pointer events are sent to through its
// window, as the platform sends them.
class PointerWindow : public QWidget {
public:
  explicit PointerWindow(QSize size = QSize(300, 200)) {
    resize(size);
    show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    // Qt drops a move to where the pointer already is, and the pointer
    // stays where the last test left it: every test starts from a corner.
    moveTo({1, 1});
  }
  QWindow *handle() { return windowHandle(); }

  void moveTo(QPoint p) { QTest::mouseMove(handle(), p); }
  void press(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(handle(), button, {}, p);
  }
  void release(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(handle(), button, {}, p);
  }
  void click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    press(p, button);
    release(p, button);
  }
};

// Plain child widgets to hit.
inline QWidget *box(QWidget *parent, QRect geometry) {
  auto *w = new QWidget(parent);
  w->setGeometry(geometry);
  w->show();
  return w;
}

} // namespace kest::test
