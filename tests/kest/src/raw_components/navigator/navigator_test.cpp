#include "kest/src/raw_components/navigator/navigator.h"

#include "kest/src/utils/focus_scope.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace kest;
using namespace kest::test;
using namespace std::chrono_literals;

namespace {

// A page of plain buttons, each taking Tab focus.
QWidget *page(int buttons, QWidget *parent = nullptr) {
  auto *w = new QWidget(parent);
  auto *column = new QVBoxLayout(w);
  column->addStretch();
  for (int i = 0; i < buttons; ++i) {
    auto *button = new QPushButton(QStringLiteral("b%1").arg(i), w);
    button->setObjectName(QStringLiteral("b%1").arg(i));
    button->setFocusPolicy(Qt::TabFocus);
    column->addWidget(button);
  }
  return w;
}

// A small centred panel over the barrier; presses around it reach the
// barrier.
QWidget *panel(QWidget *) {
  auto *outer = new QWidget;
  auto *inner = page(2, outer);
  inner->setGeometry(100, 60, 100, 80);
  return outer;
}

class Recorder : public KestNavigatorObserver {
public:
  void didPush(KestRoute *route, KestRoute *previous) override { log("push", route, previous); }
  void didPop(KestRoute *route, KestRoute *previous) override { log("pop", route, previous); }
  void didRemove(KestRoute *route, KestRoute *previous) override { log("remove", route, previous); }
  QStringList events;

private:
  void log(const char *what, KestRoute *route, KestRoute *previous) {
    events << QStringLiteral("%1 %2 over %3")
                  .arg(QLatin1String(what), name(route), previous ? name(previous) : "-");
  }
  static QString name(KestRoute *route) {
    return route->isFirst() ? QStringLiteral("home") : route->objectName();
  }
};

// Settles `done` with whether `result` came without a value.
QCoro::Task<void> awaitNothing(tarnwick::OneShot<std::optional<int>> result,
                               tarnwick::OneShot<bool> done) {
  std::optional<int> value = co_await result;
  done.settle(!value.has_value());
}

class NavigatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(300, 200);
    navigator = new KestNavigator(&window);
    navigator->setGeometry(window.rect());
    navigator->setKey(&key);
    navigator->setObservers({&recorder});
    home = page(1);
    navigator->setHome(home);
    window.show();
    QApplication::setActiveWindow(&window);
    ManualClock::flush();
  }

  KestPopupRoute *popup(bool dismissible, const char *name = "dialog") {
    auto *route = new KestPopupRoute(panel, dismissible, Color(0x80000000));
    route->setObjectName(name);
    return route;
  }
  void settleAnimations() { clock.advance(400ms); }

  ManualClock clock;
  // Outlive the navigator, which tells them of its end.
  Recorder recorder;
  KestNavigatorKey key;
  KitHost window;
  KestNavigator *navigator = nullptr;
  QWidget *home = nullptr;
};

TEST_F(NavigatorTest, ResultsArriveThroughTheirOneShotAtThePop) {
  KestPopupRoute *route = popup(true);
  auto result = route->result<int>();
  navigator->push(route);
  settleAnimations();
  EXPECT_TRUE(navigator->canPop());
  EXPECT_TRUE(route->isCurrent());

  // Another type throws and pops nothing.
  EXPECT_THROW(navigator->pop(QStringLiteral("no")), KestError);
  EXPECT_TRUE(route->isCurrent());
  EXPECT_FALSE(result.settled());

  navigator->pop(42);
  // Settled at the pop, before the exit has run.
  ASSERT_TRUE(result.settled());
  EXPECT_EQ(result.value(), std::optional<int>(42));
  EXPECT_FALSE(navigator->canPop());
  EXPECT_FALSE(navigator->pop(7)) << "the first route does not pop";
}

TEST_F(NavigatorTest, TheBarrierAndEscapeCloseOnlyADismissibleRoute) {
  for (bool dismissible : {false, true}) {
    SCOPED_TRACE(dismissible ? "dismissible" : "not dismissible");
    KestPopupRoute *route = popup(dismissible);
    auto result = route->result<int>();
    navigator->push(route);
    settleAnimations();
    Pointer pointer(&window);
    pointer.click({20, 20}); // the barrier, outside the panel
    Pointer::key(Qt::Key_Escape);
    EXPECT_EQ(result.settled(), dismissible);
    if (dismissible) {
      EXPECT_EQ(result.value(), std::nullopt);
    } else {
      pointer.click({150, 100}); // inside the panel: not a dismissal
      EXPECT_FALSE(result.settled());
      navigator->pop();
    }
    settleAnimations();
  }
  EXPECT_FALSE(navigator->canPop());
}

TEST_F(NavigatorTest, BarrierTakesPressesAndPaintsItsColourWithTheRoute) {
  int homePresses = 0;
  auto *button = home->findChild<QPushButton *>();
  QObject::connect(button, &QPushButton::pressed, [&] { ++homePresses; });
  const QPoint onButton = button->mapTo(&window, button->rect().center());
  navigator->push(popup(false));
  clock.advance(150ms);
  // Half way the colour is part way in; at rest it is the barrier's.
  const QColor halfway = probe(window.render(), {5, 5});
  settleAnimations();
  const QColor full = probe(window.render(), {5, 5});
  EXPECT_GT(halfway.alpha(), 0);
  EXPECT_LT(halfway.alpha(), full.alpha());
  EXPECT_NEAR(full.alpha(), 0x80, 2);

  Pointer(&window).click(onButton);
  EXPECT_EQ(homePresses, 0);
  navigator->pop();
  // A popping route takes no pointer input.
  Pointer(&window).click(onButton);
  EXPECT_EQ(homePresses, 1);
}

TEST_F(NavigatorTest, AGuardRefusesABackRequestAndIsToldButNotAForcedPop) {
  int refused = 0;
  auto *guard = new KestPopGuard(nullptr);
  auto *route = new KestPopupRoute(
      [&](QWidget *host) {
        QWidget *p = panel(host);
        guard->setParent(p);
        return p;
      },
      true, Color(0x1A000000));
  guard->setCanPop(false);
  guard->setOnPopRefused([&] { ++refused; });
  auto result = route->result<int>();
  navigator->push(route);
  settleAnimations();

  EXPECT_TRUE(navigator->maybePop());
  Pointer(&window).click({20, 20});
  Pointer::key(Qt::Key_Escape);
  EXPECT_EQ(refused, 3);
  EXPECT_TRUE(route->isCurrent());

  navigator->pop(5);
  EXPECT_EQ(result.value(), std::optional<int>(5));
  EXPECT_FALSE(navigator->maybePop()) << "nothing left to pop";
}

// No control takes the focus on its own, which Enter would press: a route
// gives it to the control its page marks autofocus, else to the page (or
// the dialog in it) itself. Tab goes on to the first control and stays in
// the route; a pop gives the focus back, and a route that comes back on
// top without it takes it the same way.
TEST_F(NavigatorTest, ARouteFocusesItsAutofocusControlElseItsPageNeverAButtonOnItsOwn) {
  auto *homeButton = home->findChild<QPushButton *>();
  homeButton->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), homeButton);

  QStringList focused;
  QObject watch;
  QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) {
    focused << (now ? (now->objectName().isEmpty() ? QStringLiteral("unnamed") : now->objectName())
                    : QStringLiteral("none"));
  });
  QPointer<QWidget> dialog;
  auto *route = new KestPopupRoute(
      [&dialog](QWidget *) {
        QWidget *outer = panel(nullptr);
        dialog = outer->findChild<QWidget *>();
        dialog->setObjectName("dialog");
        KestFocusScope::setHoldsFocus(dialog, true);
        return outer;
      },
      true, Color(0x80000000));
  navigator->push(route);
  settleAnimations();
  EXPECT_EQ(focused, QStringList{"dialog"}) << "the focus passed elsewhere on its way";
  EXPECT_EQ(QApplication::focusWidget(), dialog.data());
  EXPECT_EQ(route->host()->focusPolicy(), Qt::NoFocus);
  // Enter and Space reach no button.
  int pressed = 0;
  for (QPushButton *b : dialog->findChildren<QPushButton *>())
    QObject::connect(b, &QPushButton::clicked, &watch, [&] { ++pressed; });
  Pointer::key(Qt::Key_Return);
  Pointer::key(Qt::Key_Space);
  EXPECT_EQ(pressed, 0);
  QStringList visited;
  for (int i = 0; i < 4; ++i) {
    Pointer::key(Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"b0", "b1", "b0", "b1"}));

  navigator->pop();
  EXPECT_EQ(QApplication::focusWidget(), homeButton);

  // A page without a holder holds the focus itself; one marking a control
  // autofocus gives it that control.
  QPointer<QWidget> plain;
  navigator->push(new KestPageRoute([&plain](QWidget *) { return plain = page(2); }));
  EXPECT_EQ(QApplication::focusWidget(), plain.data());
  QPointer<QWidget> field;
  navigator->push(new KestPopupRoute(
      [&field](QWidget *) {
        QWidget *w = page(2);
        field = w->findChild<QPushButton *>("b1");
        KestFocusScope::setAutofocus(field, true);
        return w;
      },
      true, Color(0x80000000)));
  EXPECT_EQ(QApplication::focusWidget(), field.data());
  navigator->pop();
  settleAnimations();
  EXPECT_EQ(QApplication::focusWidget(), plain.data());

  // Gone meanwhile: the route below comes back on top holding the focus
  // itself, not handing it to its first control.
  plain->findChild<QPushButton *>("b0")->setFocus();
  navigator->push(popup(true));
  settleAnimations();
  delete plain->findChild<QPushButton *>("b0");
  navigator->pop();
  EXPECT_EQ(QApplication::focusWidget(), plain.data());
}

// Qt hands the focus of a control hidden or disabled on to the next one in
// the window's chain: the route takes it back as it does when it shows.
TEST_F(NavigatorTest, TheFocusOfAControlThatWentAwayGoesToItsRouteNotTheNextButton) {
  const std::vector<std::pair<const char *, std::function<void(QWidget *)>>> goings = {
      {"hidden", [](QWidget *w) { w->hide(); }},
      {"disabled", [](QWidget *w) { w->setEnabled(false); }},
      // A rebuild that drops it: Qt leaves the focus nowhere.
      {"deleted", [](QWidget *w) { delete w; }},
  };
  for (const auto &[name, go] : goings) {
    SCOPED_TRACE(name);
    QPointer<QWidget> shown;
    KestRoute *route = navigator->push(new KestPageRoute([&shown](QWidget *) { return shown = page(3); }));
    settleAnimations();
    auto *first = shown->findChild<QPushButton *>("b0");
    first->setFocus(Qt::TabFocusReason);
    go(first);
    EXPECT_TRUE(tarnwick::test::waitUntil([&] { return QApplication::focusWidget() == shown.data(); }, 5s))
        << QApplication::focusWidget();
    navigator->pop();
    settleAnimations();
    EXPECT_FALSE(route->isActive());
  }
}

// Tab and Shift+Tab from the page that took the focus of a control that
// was disabled or hidden go on from the control's place, as a browser's do.
TEST_F(NavigatorTest, TabGoesOnFromTheControlThatLostTheFocus) {
  const std::vector<std::pair<Qt::Key, const char *>> keys = {{Qt::Key_Tab, "b2"}, {Qt::Key_Backtab, "b0"}};
  for (const auto &[key, expected] : keys) {
    SCOPED_TRACE(expected);
    QPointer<QWidget> shown;
    navigator->push(new KestPageRoute([&shown](QWidget *) { return shown = page(4); }));
    settleAnimations();
    auto *middle = shown->findChild<QPushButton *>("b1");
    middle->setFocus(Qt::TabFocusReason);
    middle->setEnabled(false);
    ASSERT_TRUE(tarnwick::test::waitUntil([&] { return QApplication::focusWidget() == shown.data(); }, 5s));
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), expected);
    navigator->pop();
    settleAnimations();
  }
}

// A part that hides its focused control as it is destroyed, as a view
// handing its surface back does.
class HidesItsFocusOnDestruction : public QWidget {
public:
  explicit HidesItsFocusOnDestruction(QWidget *parent) : QWidget(parent), control(new QPushButton(this)) {
    control->setFocusPolicy(Qt::TabFocus);
  }
  ~HidesItsFocusOnDestruction() override { control->hide(); }
  QPushButton *control;
};

// Qt hands the focus on while a page's parts are destroyed one by one; the
// route does not walk a tree that is half gone to take it.
TEST_F(NavigatorTest, AFocusHandedOnWhileAPageIsDestroyedIsLeftAlone) {
  QPointer<QWidget> shown;
  navigator->push(new KestPageRoute([&shown](QWidget *) {
    shown = new QWidget;
    auto *part = new QWidget(shown);
    new QWidget(part);
    auto *hiding = new HidesItsFocusOnDestruction(part);
    hiding->control->setObjectName("hiding");
    auto *after = new QPushButton(QStringLiteral("after"), part);
    after->setFocusPolicy(Qt::TabFocus);
    return shown.data();
  }));
  settleAnimations();
  shown->findChild<QPushButton *>("hiding")->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), "hiding");
  delete shown->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).front();
  EXPECT_TRUE(shown);
  navigator->pop();
  settleAnimations();
}

// A home replaced while it had the focus hands it to the new page, which
// holds it itself.
TEST_F(NavigatorTest, ANewHomeTakesTheFocusTheOldOneHad) {
  home->findChild<QPushButton *>()->setFocus();
  QWidget *next = page(2);
  navigator->setHome(next);
  settleAnimations();
  EXPECT_EQ(QApplication::focusWidget(), next);
}

TEST_F(NavigatorTest, ObserversAndPopUntil) {
  auto *a = new KestPageRoute([](QWidget *) { return page(1); }, true);
  a->setObjectName("a");
  navigator->push(a);
  navigator->push(popup(true, "b"));
  navigator->push(popup(true, "c"));
  settleAnimations();
  EXPECT_EQ(KestRoute::of(a->page()), a);
  EXPECT_TRUE(navigator->routes().back()->isCurrent());
  EXPECT_FALSE(a->isCurrent());

  navigator->popUntil([&](KestRoute *route) { return route == a; });
  EXPECT_TRUE(a->isCurrent());
  navigator->popUntilFirst();
  EXPECT_TRUE(navigator->routes().front()->isCurrent());
  EXPECT_EQ(recorder.events, QStringList({"push home over -", "push a over home", "push b over a",
                                          "push c over b", "pop c over b", "pop b over a",
                                          "pop a over home"}));
}

TEST_F(NavigatorTest, AnOpaquePageHidesWhatIsBelowOnceItIsIn) {
  auto *screen = new KestPageRoute([](QWidget *) { return page(1); }, true);
  navigator->push(screen);
  QWidget *homeHost = navigator->routes().front()->host();
  clock.advance(100ms);
  EXPECT_TRUE(homeHost->isVisible()) << "shown while the fade runs";
  settleAnimations();
  EXPECT_FALSE(homeHost->isVisible());
  navigator->pop();
  EXPECT_TRUE(homeHost->isVisible()) << "shown as the pop starts";
  settleAnimations();
  EXPECT_EQ(navigator->routes().size(), 1u);

  // A new home keeps the routes above it.
  navigator->push(popup(true));
  QWidget *next = page(1);
  navigator->setHome(next);
  EXPECT_EQ(navigator->routes().size(), 2u);
  EXPECT_EQ(navigator->routes().front()->page(), next);
}

TEST_F(NavigatorTest, DestroyingTheNavigatorSettlesPendingResultsWithNothing) {
  KestPopupRoute *route = popup(true);
  tarnwick::OneShot<std::optional<int>> result = route->result<int>();
  navigator->push(route);
  tarnwick::OneShot<bool> awaited;
  QCoro::Task<void> task = awaitNothing(result, awaited);
  delete navigator;
  navigator = nullptr;
  EXPECT_TRUE(tarnwick::test::waitUntil([&] { return awaited.settled(); }, 5s));
  EXPECT_TRUE(awaited.value());
  EXPECT_TRUE(recorder.events.contains("remove dialog over home"));
  EXPECT_EQ(key.currentState(), nullptr);
}

TEST_F(NavigatorTest, LookupsWithoutANavigatorThrow) {
  QWidget loose;
  EXPECT_EQ(KestNavigator::maybeOf(&loose), nullptr);
  EXPECT_THROW(KestNavigator::of(&loose), KestError);
  EXPECT_THROW(KestRoute::of(&loose), KestError);
  EXPECT_EQ(KestNavigator::of(home), navigator);
  EXPECT_EQ(key.currentState(), navigator);
}

} // namespace
