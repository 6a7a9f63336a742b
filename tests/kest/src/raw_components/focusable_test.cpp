/*
 * Checks that a KestFocusable follows the focus of its control and tells others about it. It takes
 * two callbacks: the first is also called with the state found on attaching, the second hears only
 * of later changes. FocusScene supplies an active window with three controls, and its helpers
 * flush after each move, so that expectations are read once the focus has settled. Whether a test
 * moves the focus before or after it attaches the focusable is therefore what decides the expected
 * calls.
 */
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/focusable.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kest {
namespace {

// An active window with three tab-focusable controls in a column.
struct FocusScene {
  // The window must be shown and active before a test moves the focus, because Qt gives keyboard
  // focus only to widgets in the active window.
  FocusScene() {
    auto *layout = new QVBoxLayout(&window);
    // The reference lets the loop fill the array. The order of creation is also the tab order,
    // which tab() relies on.
    for (QWidget *&w : controls) {
      w = new QWidget(&window);
      w->setFocusPolicy(Qt::TabFocus);
      w->setMinimumSize(20, 20);
      layout->addWidget(w);
    }
    window.show();
    QApplication::setActiveWindow(&window);
    test::ManualClock::flush();
  }
  void focus(QWidget *w) {
    w->setFocus(Qt::TabFocusReason);
    test::ManualClock::flush();
  }
  // Sends the key to the widget that has the focus, as the keyboard would, and leaves it to Qt to
  // find the next one. Some widget must have the focus when this is called.
  void tab() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    test::ManualClock::flush();
  }
  QWidget window;
  QWidget *controls[3];
};

TEST(KestFocusable, AControlFocusedBeforeAttachingShowsItsRingAtOnce) {
  FocusScene scene;
  auto *inner = new QWidget(scene.controls[1]);
  inner->setFocusPolicy(Qt::TabFocus);
  inner->show();
  scene.focus(inner);
  ASSERT_EQ(QApplication::focusWidget(), inner);
  std::vector<bool> built;
  int reports = 0;
  auto *focusable = new KestFocusable(
      scene.controls[1], true, [&](bool f) { built.push_back(f); }, [&](bool) { ++reports; });
  // The focus is on a child of the control, not on the control itself, and still counts as the
  // control's.
  EXPECT_TRUE(focusable->isFocused());
  EXPECT_EQ(built, std::vector<bool>({true}));
  EXPECT_EQ(reports, 0);
}

TEST(KestFocusable, ADecoratedControlFocusedFirstDrawsItsRingOnItsFirstFrame) {
  test::KitHost host(test::lightTheme(), QSize(120, 80));
  auto *control = new KestDecorator(nullptr, KestDecoration::create({.color = Color(0xFFFFFFFF)}),
                                    false, &host);
  control->setFocusPolicy(Qt::TabFocus);
  KestWidget::placeBox(control, QRect(40, 30, 40, 20));
  host.show();
  // Activation comes before setFocus, otherwise the control would not yet have the focus when the
  // focusable is attached.
  QApplication::setActiveWindow(&host);
  control->setFocus(Qt::TabFocusReason);
  test::ManualClock::flush();
  ASSERT_TRUE(control->hasFocus());
  // No focus change follows from here on. The ring can only come from the callback being called
  // while the focusable is constructed.
  new KestFocusable(control, true, [control](bool focused) { control->setFocused(focused); });
  // The theme's ring, up to 3 outside the box.
  EXPECT_TRUE(test::isInk(test::probe(host.render(), {38.5, 40})));
}

TEST(KestFocusable, FocusLeavingReportsFalseOnce) {
  FocusScene scene;
  scene.focus(scene.controls[0]);
  std::vector<bool> reports;
  // Declared after the scene and the vector, so it is destroyed before the control it watches and
  // the vector it writes to.
  KestFocusable focusable(scene.controls[0], true, {}, [&](bool f) { reports.push_back(f); });
  scene.focus(scene.controls[1]);
  scene.focus(scene.controls[2]);
  // The focus held on attaching is not reported, and the move from the second control to the third
  // does not concern this one. Only the loss is left.
  EXPECT_EQ(reports, std::vector<bool>({false}));
  scene.focus(scene.controls[0]);
  EXPECT_EQ(reports, std::vector<bool>({false, true}));
}

// A listener heard before the control's may move the focus on while Qt
// announces that it came (a route taking back the focus Qt handed to the
// next button): that later change is announced first, and the control must
// not take the earlier, outdated one for the last word and keep its ring.
TEST(KestFocusable, AFocusMovedOnWhileItsArrivalIsAnnouncedIsNotHeld) {
  FocusScene scene;
  QWidget *const passing = scene.controls[1];
  QWidget *const holder = scene.controls[2];
  QObject listener;
  // Connected before the focusable exists, so Qt calls this first. Its setFocus announces the move
  // to `holder` from inside the announcement for `passing`, and the focusable hears the inner one
  // first.
  QObject::connect(qApp, &QApplication::focusChanged, &listener, [&](QWidget *, QWidget *now) {
    if (now == passing)
      holder->setFocus(Qt::OtherFocusReason);
  });
  std::vector<bool> built;
  auto *focusable = new KestFocusable(passing, true, [&](bool f) { built.push_back(f); });
  scene.focus(scene.controls[0]);
  scene.focus(passing);
  ASSERT_EQ(QApplication::focusWidget(), holder);
  EXPECT_FALSE(focusable->isFocused());
  EXPECT_FALSE(built.back());
}

TEST(KestFocusable, WithoutCanRequestFocusTabSkipsItAndItsFocusIsDropped) {
  FocusScene scene;
  scene.focus(scene.controls[1]);
  std::vector<bool> reports;
  auto *focusable = new KestFocusable(scene.controls[1], true, {},
                                      [&](bool f) { reports.push_back(f); });
  // Takes the focus away at once and reports it, with no flush needed.
  focusable->setCanRequestFocus(false);
  EXPECT_EQ(scene.controls[1]->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(scene.controls[1]->hasFocus());
  EXPECT_EQ(reports, std::vector<bool>({false}));
  scene.focus(scene.controls[0]);
  scene.tab();
  // From the first control, Tab goes past the second to the third.
  EXPECT_EQ(QApplication::focusWidget(), scene.controls[2]);
  focusable->setCanRequestFocus(true);
  // The policy the control had before comes back, not just some policy that accepts focus.
  EXPECT_EQ(scene.controls[1]->focusPolicy(), Qt::TabFocus);
}

TEST(KestFocusable, ANewControlIsReadAtOnce) {
  FocusScene scene;
  scene.focus(scene.controls[2]);
  std::vector<bool> built;
  auto *focusable =
      new KestFocusable(scene.controls[0], true, [&](bool f) { built.push_back(f); });
  // The first control is without focus, which gives the false. The third already has it, so the
  // switch alone must give the true.
  focusable->setControl(scene.controls[2]);
  EXPECT_TRUE(focusable->isFocused());
  EXPECT_EQ(built, std::vector<bool>({false, true}));
}

TEST(KestKeyboardToolbar, IsTheFieldItself) {
  QWidget field;
  // With the field as both arguments, the very same pointer comes back and no widget is put around
  // it.
  EXPECT_EQ(KestKeyboardToolbar::wrap(&field, &field), &field);
}

} // namespace
} // namespace kest
