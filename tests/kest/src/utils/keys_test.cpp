/*
 * Drives key presses through an active window and checks which key bindings run and where Tab
 * moves the focus. The fixture's helpers share one log: a binding appends its name there, and a
 * simulated key goes to whichever widget has the focus, so a test first sets up widgets and focus,
 * then presses keys and compares the log or the focus widget. The binding tests follow a key from
 * the focused widget up through its parents, including the logical parent that links an overlay
 * entry to its opener. The focus scope tests walk Tab and Shift+Tab around the stops of the panel.
 */
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/key_bindings.h"
#include "tests/kest/src/utils/pointer_support.h"
#include "tests/kest/src/utils/untyped/untyped_object.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

#include <gtest/gtest.h>

namespace kest {
namespace {

// A shown, active top level with a focused field inside a panel.
class Keys : public ::testing::Test {
protected:
  // Without an active window QApplication::focusWidget() is null and press() has no target, so
  // activation is awaited before the field is focused. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocusPolicy(Qt::StrongFocus);
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
  }
  // Counts the runs of a binding on `host` under `name`.
  void bind(QWidget *host, const QString &name, KestKeyBinding binding) {
    // Replaces any action the caller has put in `binding`. The name is captured by value because
    // the action runs after bind() has returned.
    binding.action = [this, name] { log << name; };
    // One object per call, so a host may carry several, as the opener and the window do below.
    new KestKeyBindings(host, {binding});
  }
  // Looks the focus up afresh on every call, so a key goes to wherever the key before it has moved
  // the focus.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }

  // The order of these members matters: their initialisers run from top to bottom, and each box
  // takes the widget above it as its parent.
  QWidget window;
  QWidget *panel = test::box(&window, {0, 0, 300, 200});
  QWidget *field = test::box(panel, {10, 10, 50, 20});
  // Names of the bindings that ran, in the order they ran.
  QStringList log;
};

// The first field goes into the binding, the second into the event, and the third is the expected
// outcome.
struct RepeatCase {
  bool includeRepeats;
  bool repeat;
  bool runs;
};

class Repeats : public Keys, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(Repeats, CountOnlyWhenTheBindingSaysSo) {
  bind(field, "enter", {.key = Qt::Key_Return, .includeRepeats = GetParam().includeRepeats});
  // QTest::keyClick cannot set the auto-repeat flag, so the event is built by hand.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), GetParam().repeat);
  QApplication::sendEvent(field, &key);
  EXPECT_EQ(log, GetParam().runs ? QStringList({"enter"}) : QStringList());
}

// All four combinations; the binding stays silent just for a repeated key when repeats are not
// included.
INSTANTIATE_TEST_SUITE_P(Enter, Repeats,
                         ::testing::Values(RepeatCase{true, false, true},
                                           RepeatCase{true, true, true},
                                           RepeatCase{false, false, true},
                                           RepeatCase{false, true, false}));

TEST_F(Keys, ModifiersMustMatchExactlyAndUnboundKeysBubble) {
  bind(field, "enter", {.key = Qt::Key_Return});
  bind(panel, "ctrl enter", {.key = Qt::Key_Return, .modifiers = Qt::ControlModifier});
  // The focused field binds Return too, but without Ctrl, so this press passes it by and reaches
  // the panel. The plain Return after it stops at the field.
  press(Qt::Key_Return, Qt::ControlModifier);
  press(Qt::Key_Return);
  EXPECT_EQ(log, QStringList({"ctrl enter", "enter"}));
}

TEST_F(Keys, AKeyLeavesAnEntryForItsOpener) {
  // An overlay entry: a child of the root whose logical parent is its
  // opener. Focus is inside it.
  QWidget *opener = test::box(panel, {100, 10, 50, 20});
  QWidget *entry = test::box(&window, {100, 50, 100, 100});
  // By widget parentage a key leaving the entry would go straight to the window; this link puts
  // the opener, and what lies above it, on the key's way.
  setLogicalParent(entry, opener);
  QWidget *inner = test::box(entry, {10, 10, 50, 20});
  inner->setFocusPolicy(Qt::StrongFocus);
  inner->setFocus();
  // Escape is bound on the entry and the opener, Space on the opener and the root, F2 on the root
  // alone. The three presses below therefore stop one step further out each time, and a name from
  // further up in the log would mean that a key ran twice.
  bind(entry, "entry escape", {.key = Qt::Key_Escape});
  bind(opener, "opener escape", {.key = Qt::Key_Escape});
  bind(opener, "opener space", {.key = Qt::Key_Space});
  bind(&window, "root space", {.key = Qt::Key_Space});
  bind(&window, "root f2", {.key = Qt::Key_F2});
  // The opener's claim holds against a window shortcut too.
  int fired = 0;
  auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Space), &window);
  QObject::connect(shortcut, &QShortcut::activated, &window, [&] { ++fired; });
  press(Qt::Key_Escape);
  press(Qt::Key_Space);
  press(Qt::Key_F2);
  EXPECT_EQ(log, QStringList({"entry escape", "opener space", "root f2"}));
  EXPECT_EQ(fired, 0);
}

// Qt Quick hands a key on to its focused item, which may be of a library
// built without type information (the browser engine's). The forwarder
// passes it on without a member call on it (under UBSan one stops the
// program) and still forwards the next key an entry leaves.
TEST_F(Keys, AKeyToAnObjectWithoutTypeInformationPassesOnUntouched) {
  QWidget *opener = test::box(panel, {100, 10, 50, 20});
  QWidget *entry = test::box(&window, {100, 50, 100, 100});
  setLogicalParent(entry, opener);
  QWidget *inner = test::box(entry, {10, 10, 50, 20});
  inner->setFocusPolicy(Qt::StrongFocus);
  inner->setFocus();
  bind(opener, "opener escape", {.key = Qt::Key_Escape});
  int received = 0;
  QObject *item = test::makeUntypedObject(&window, &received);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the item, not through the focus, which stays on `inner`. The item must count
  // it exactly once and no binding may run.
  QApplication::sendEvent(item, &key);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(log, QStringList());
  // This one starts at `inner`, finds nothing on the entry and goes on to the opener.
  press(Qt::Key_Escape);
  EXPECT_EQ(log, QStringList({"opener escape"}));
}

TEST_F(Keys, AHiddenWidgetOnTheOpenersChainBindsNothing) {
  // panel > section > opener, and an entry opened from the opener.
  QWidget *section = test::box(panel, {100, 10, 100, 50});
  QWidget *opener = test::box(section, {0, 0, 50, 20});
  QWidget *entry = test::box(&window, {100, 80, 100, 100});
  setLogicalParent(entry, opener);
  QWidget *inner = test::box(entry, {10, 10, 50, 20});
  inner->setFocusPolicy(Qt::StrongFocus);
  inner->setFocus();
  bind(opener, "opener escape", {.key = Qt::Key_Escape});
  bind(section, "section f2", {.key = Qt::Key_F2});
  bind(panel, "panel f3", {.key = Qt::Key_F3});
  // Under a hidden section the opener is not shown either.
  const std::pair<QWidget *, QStringList> cases[] = {{opener, {"section f2", "panel f3"}},
                                                     {section, {"panel f3"}}};
  for (const auto &[hidden, acting] : cases) {
    SCOPED_TRACE(hidden == opener ? "opener hidden" : "section hidden");
    hidden->hide();
    // The entry is a child of the window, not of the section, so hiding either widget must leave
    // the focus alone. Otherwise the presses would start from another place and prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), inner);
    log.clear();
    press(Qt::Key_Escape);
    press(Qt::Key_F2);
    press(Qt::Key_F3);
    EXPECT_EQ(log, acting);
    // Shown again so that the next case has just one widget hidden by itself.
    hidden->show();
  }
  // With everything shown again the opener's binding acts as before, so hiding does not remove it.
  log.clear();
  press(Qt::Key_Escape);
  EXPECT_EQ(log, QStringList({"opener escape"}));
}

TEST_F(Keys, ABoundKeyIsNoWindowShortcut) {
  int fired = 0;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_F5}) {
    auto *shortcut = new QShortcut(QKeySequence(key), &window);
    // Both shortcuts add to the same counter, which is why it is checked between the two presses.
    QObject::connect(shortcut, &QShortcut::activated, &window, [&] { ++fired; });
  }
  bind(field, "enter", {.key = Qt::Key_Return});
  press(Qt::Key_Return);
  EXPECT_EQ(log, QStringList({"enter"}));
  EXPECT_EQ(fired, 0);
  // F5 has no binding, so its shortcut fires. This shows that shortcuts work in this window and
  // that the zero above is due to the binding on Return.
  press(Qt::Key_F5);
  EXPECT_EQ(fired, 1);
}

TEST_F(Keys, AFocusScopeCyclesAndNeverLetsGo) {
  auto *scope = new KestFocusScope(panel);
  QList<QPushButton *> buttons;
  for (int i = 0; i < 3; ++i) {
    auto *b = new QPushButton(QString::number(i), panel);
    b->setGeometry(10 + 60 * i, 100, 50, 30);
    b->show();
    buttons << b;
  }
  // The field lies in the panel as well and would be a fourth stop in the cycle.
  field->setFocusPolicy(Qt::NoFocus);
  // A focusable button outside the panel. Were the focus to escape to it, focusAfter() would
  // return -1, as it is not in `buttons`.
  auto *outside = new QPushButton("outside", &window);
  outside->show();
  buttons[0]->setFocus();
  auto focusAfter = [&](Qt::KeyboardModifiers modifiers) {
    press(Qt::Key_Tab, modifiers);
    return buttons.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget()));
  };
  EXPECT_EQ(focusAfter({}), 1);
  EXPECT_EQ(focusAfter({}), 2);
  // Wraps from the last button to the first; the Shift+Tab after it wraps the other way, from 0 to
  // 2.
  EXPECT_EQ(focusAfter({}), 0);
  EXPECT_EQ(focusAfter(Qt::ShiftModifier), 2);
  EXPECT_EQ(focusAfter(Qt::ShiftModifier), 1);
  // Registered widgets go in their own order.
  scope->add(buttons[2]);
  scope->add(buttons[0]);
  scope->add(buttons[1]);
  EXPECT_EQ(focusAfter({}), 2);
  EXPECT_EQ(focusAfter({}), 0);
  EXPECT_EQ(focusAfter(Qt::ShiftModifier), 2);
}

TEST_F(Keys, ASkippedWidgetTakesFocusOnlyWhenAsked) {
  new KestFocusScope(panel);
  field->setFocusPolicy(Qt::TabFocus);
  QWidget *skipped = test::box(panel, {100, 10, 50, 20});
  skipped->setFocusPolicy(Qt::TabFocus);
  // The focus policy stays as it is, so setFocus() still works on the widget while Tab goes from
  // the field past it to `last`.
  KestFocusScope::setSkipTraversal(skipped, true);
  QWidget *last = test::box(panel, {160, 10, 50, 20});
  last->setFocusPolicy(Qt::TabFocus);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), last);
  skipped->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), skipped);
  // From the skipped widget Tab goes to the field, not to `last`, although `last` was created
  // right after it.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), field);
}

// A browser view hands its focus down to the widget that takes the keys.
TEST_F(Keys, AViewWithAFocusProxyInsideIsOneStopBothWays) {
  new KestFocusScope(panel);
  field->setFocusPolicy(Qt::TabFocus);
  QWidget *view = test::box(panel, {100, 10, 100, 100});
  QWidget *surface = test::box(view, {0, 0, 100, 100});
  QWidget *keys = test::box(surface, {0, 0, 100, 100});
  for (QWidget *w : {view, surface})
    w->setFocusPolicy(Qt::StrongFocus);
  keys->setFocusPolicy(Qt::TabFocus);
  // The proxies form a chain, view to surface to keys, so focus given to any of the three ends on
  // `keys`. If the view or the surface counted as a stop of its own, a Tab out of `keys` could
  // land on it and come straight back.
  surface->setFocusProxy(keys);
  view->setFocusProxy(surface);
  field->setFocus();
  // Field and view are the two stops, so two presses return to the field and the Shift pass starts
  // from the same state.
  for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    press(Qt::Key_Tab, modifiers);
    EXPECT_EQ(QApplication::focusWidget(), keys) << "into the view, shift " << bool(modifiers);
    press(Qt::Key_Tab, modifiers);
    EXPECT_EQ(QApplication::focusWidget(), field) << "out of the view, shift " << bool(modifiers);
  }
}

// Takes Tab in event(), before Qt's focus chain sees it.
class TabTaker : public QWidget {
public:
  using QWidget::QWidget;
  int tabs = 0;

protected:
  // Returning true without calling the base class keeps QWidget from moving the focus. Backtab is
  // counted too, since it is another form in which Shift+Tab can arrive.
  bool event(QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        ++tabs;
        return true;
      }
    }
    return QWidget::event(event);
  }
};

TEST_F(Keys, AWidgetThatKeepsTabKeysGetsThemWhileItSaysSo) {
  new KestFocusScope(panel);
  auto *taker = new TabTaker(panel);
  taker->setGeometry(100, 10, 50, 20);
  taker->setFocusPolicy(Qt::StrongFocus);
  taker->show();
  field->setFocusPolicy(Qt::TabFocus);
  taker->setFocus();
  KestFocusScope::setKeepsTabKeys(taker, true);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(taker->tabs, 2);
  EXPECT_EQ(QApplication::focusWidget(), taker);
  // With the flag off the scope acts before the widget's event() sees the key: the count stays at
  // 2 and the focus moves to the field, the other stop in the panel.
  KestFocusScope::setKeepsTabKeys(taker, false);
  press(Qt::Key_Tab);
  EXPECT_EQ(taker->tabs, 2);
  EXPECT_EQ(QApplication::focusWidget(), field);
}

} // namespace
} // namespace kest
