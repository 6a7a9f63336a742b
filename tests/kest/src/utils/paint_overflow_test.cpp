/*
 * Checks how a paint overflow, a margin around a widget's box for painting, affects geometry and
 * pointer events. KestWidget::placeBox() places the box, and the widget's real geometry is that
 * box grown by the overflow. The event tests send mouse events to the native window so that Qt
 * itself picks the widget by its geometry, and the recorders' counters then show whether an event
 * in the overflow was passed on to the box below. The other tests follow the arithmetic through a
 * container with one child and through layouts that set the geometry directly.
 */
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/kest_widget.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace kest {
namespace {

// A kit widget that records what reaches it.
class Recorder : public KestWidget {
public:
  explicit Recorder(QWidget *parent, double overflow = 0) : KestWidget(parent) {
    // The same overflow on all four sides; with the default of 0, box and geometry coincide.
    setPaintOverflow(QMarginsF(overflow, overflow, overflow, overflow));
    setCursor(Qt::PointingHandCursor);
  }
  int presses = 0, releases = 0, enters = 0, leaves = 0;
  // In the widget's own coordinates, which shows whether a passed-on event was mapped to its new
  // target.
  QPoint lastPress;

protected:
  void mousePressEvent(QMouseEvent *e) override {
    ++presses;
    lastPress = e->position().toPoint();
  }
  void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
  void enterEvent(QEnterEvent *) override { ++enters; }
  void leaveEvent(QEvent *) override { ++leaves; }
};

// A shown window whose pointer events go through Qt's own hit testing.
struct Window {
  Window() {
    // The window must be shown before send() is used, as windowHandle() is null until the native
    // window exists.
    host.resize(200, 100);
    host.show();
    test::ManualClock::flush();
  }
  void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    // Holds the buttons down after the event, so it names the button for a press and is empty for
    // a move and a release.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent e(type, QPointF(at), QPointF(host.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(host.windowHandle(), &e);
  }
  void click(QPoint at) {
    // The move comes first so that enter, leave and cursor are settled for this point before the
    // press.
    send(QEvent::MouseMove, at);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
  }
  QWidget host;
};

TEST(KestPaintOverflow, PointerEventsInTheOverflowGoToTheBoxBelow) {
  Window w;
  auto *ringed = new Recorder(&w.host, 6);
  auto *neighbour = new Recorder(&w.host);
  neighbour->setCursor(Qt::IBeamCursor);
  KestWidget::placeBox(ringed, QRect(10, 10, 40, 20));
  KestWidget::placeBox(neighbour, QRect(52, 10, 40, 20));
  // The ringed widget lies above, its overflow over the neighbour's box.
  ringed->raise();
  ringed->show();
  neighbour->show();
  // The box grown by 6 on each side: 10 - 6 = 4, 40 + 12 = 52 and 20 + 12 = 32. It covers x up to
  // 55, over the neighbour's box, which starts at 52.
  ASSERT_EQ(ringed->geometry(), QRect(4, 4, 52, 32));
  ASSERT_EQ(KestWidget::boxGeometry(ringed), QRect(10, 10, 40, 20));

  w.send(QEvent::MouseMove, {54, 20});
  EXPECT_EQ(ringed->enters, 0);
  EXPECT_EQ(neighbour->enters, 1);
  // Qt hits the ringed widget here and shows its cursor, so that widget has to take on the cursor
  // of the box below until the pointer enters its own box.
  EXPECT_EQ(ringed->cursor().shape(), Qt::IBeamCursor);
  w.click({54, 20});
  EXPECT_EQ(ringed->presses, 0);
  EXPECT_EQ(neighbour->presses, 1);
  EXPECT_EQ(neighbour->releases, 1);
  // (54, 20) less the neighbour's origin (52, 10).
  EXPECT_EQ(neighbour->lastPress, QPoint(2, 10));

  // Into the box: the neighbour is left, the ringed widget entered once.
  w.send(QEvent::MouseMove, {30, 20});
  EXPECT_EQ(neighbour->leaves, 1);
  EXPECT_EQ(ringed->enters, 1);
  EXPECT_EQ(ringed->cursor().shape(), Qt::PointingHandCursor);
  w.click({30, 20});
  EXPECT_EQ(ringed->presses, 1);

  // The overflow over nothing of a kit widget's: the plain parent.
  w.send(QEvent::MouseMove, {7, 20});
  EXPECT_EQ(ringed->leaves, 1);
  w.click({7, 20});
  EXPECT_EQ(ringed->presses, 1);
  EXPECT_EQ(neighbour->presses, 1);
}

TEST(KestPaintOverflow, ContainersCoverTheirChildsOverflow) {
  QWidget parent;
  parent.resize(100, 100);
  auto &host = *new KestSingleChildHost(nullptr, &parent);
  auto *child = new KestWidget;
  child->setPaintOverflow(QMarginsF(4, 4, 4, 1));
  host.setChild(child);
  host.setChildPadding(QMarginsF(2, 2, 2, 2));
  // The child's overflow less the padding, side by side: 4 - 2 = 2, and at the bottom 1 - 2 stops
  // at 0. The host's own overflow, set next, is combined by taking the larger value per side, so
  // the bottom becomes 3.
  EXPECT_EQ(host.paintOverflow(), QMarginsF(2, 2, 2, 0));
  host.setPaintOverflow(QMarginsF(0, 0, 0, 3));
  EXPECT_EQ(host.paintOverflow(), QMarginsF(2, 2, 2, 3));

  KestWidget::placeBox(&host, QRect(10, 10, 40, 20));
  // The box grown by 2, 2, 2 and 3: the height is 20 + 2 + 3 = 25.
  EXPECT_EQ(host.geometry(), QRect(8, 8, 44, 25));
  // Runs the layout at once instead of waiting for the event loop.
  host.layout()->activate();
  // The child's box is the host's less the padding, grown by its overflow.
  EXPECT_EQ(KestWidget::boxGeometry(child), QRect(4, 4, 36, 16));
  // From the box at (4, 4): 4 - 4 = 0, 36 + 4 + 4 = 44 and 16 + 4 + 1 = 21.
  EXPECT_EQ(child->geometry(), QRect(0, 0, 44, 21));
}

TEST(KestPaintOverflow, OtherLayoutsGiveTheWholeRectAsTheBox) {
  QWidget parent;
  auto *kit = new KestWidget(&parent);
  kit->setPaintOverflow(QMarginsF(5, 5, 5, 5));
  kit->setGeometry(10, 10, 40, 20);
  // A plain setGeometry() does not make room for the overflow, so the whole rectangle counts as
  // the box. After placeBox() the widget is 50 by 30 with its box inset by 5.
  EXPECT_EQ(kit->box(), QRect(0, 0, 40, 20));
  KestWidget::placeBox(kit, QRect(10, 10, 40, 20));
  EXPECT_EQ(kit->box(), QRect(5, 5, 40, 20));
  // A new parent has not placed it yet.
  QWidget other;
  kit->setParent(&other);
  EXPECT_EQ(kit->box(), kit->rect());
}

} // namespace
} // namespace kest
