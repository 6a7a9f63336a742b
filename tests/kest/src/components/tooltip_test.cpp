/*
 * Brings tooltips up by mouse and touch and checks where the tip lands, how it looks and what
 * takes it away. Tests add their widgets to a host that is not yet shown, call start() to show it
 * and park the pointer, then move onto the element. The tip is not placed in the host's
 * coordinates, so its box is mapped back to them before it is compared. With the default theme
 * closing is immediate while coming in is animated, so pixels of an animated tip are read after
 * the clock has advanced 300 ms.
 */
#include "kest/src/components/button.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kest {
namespace {

using namespace std::chrono_literals;
using Status = KestAnimationController::Status;
using Dir = KestTooltipArrowDirection;

// A page in the theme's background, so shots read as the studio would show
// them.
class TipPage : public QWidget {
public:
  // The size is taken from the parent once; a later resize of the parent does not carry over.
  explicit TipPage(QWidget *parent) : QWidget(parent) { setGeometry(parent->rect()); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (auto theme = KestTheme::maybeOf(this, false))
      painter.fillRect(rect(), QColor::fromRgba(theme->colorScheme()->background().value()));
  }
};

void prepareRoot(QWidget *root) {
  // The page is made before the controls that tests add: Qt stacks a later sibling higher, so the
  // controls stay above its fill.
  new KestOverlay(root);
  new KestMouseAreaSurface(root);
  new TipPage(root);
}

KestTooltip *tooltipOn(QWidget *element, const QString &text, QWidget *parent, QRect box) {
  auto *tooltip = new KestTooltip(element, text, parent);
  KestWidget::placeBox(tooltip, box);
  return tooltip;
}

// Under a themed parent from the start: a button refreshed without a theme
// does not survive it.
KestButton *textButton(QWidget *parent, const QString &text, bool enabled = true) {
  return new KestButton({.enabled = enabled}, new KestText({.text = text}), parent);
}

// A shown 400 by 300 host with an overlay and a hover surface.
struct TooltipScene {
  // The host stays hidden until start(), so that widgets added in between are shown along with it;
  // Qt does not show a child by itself when it is added to a visible parent.
  explicit TooltipScene(KestThemeData::Ptr theme = test::lightTheme())
      : host(std::move(theme), QSize(400, 300)) {
    prepareRoot(&host);
  }
  void start() {
    host.show();
    pointer = std::make_unique<test::Pointer>(&host);
    pointer->moveTo({1, 1});
  }
  QRect tipBox(KestTooltip *tooltip) const {
    QWidget *tip = tooltip->tip();
    // Without a tip this gives a null rectangle. Otherwise the box is in the coordinates of the
    // tip's parent, and only its corner needs mapping; the size stays.
    if (!tip)
      return {};
    const QRect b = KestWidget::boxGeometry(tip);
    return QRect(tip->parentWidget()->mapTo(&host, b.topLeft()), b.size());
  }

  test::ManualClock clock;
  test::KitHost host;
  std::unique_ptr<test::Pointer> pointer;
};

TEST(KestTooltipArrow, SitsTwoInsideItsEdgeAndFollowsTheShiftUpToTheCorner) {
  const Size box{100, 30};
  // m = 100 / 2 - (8 + 10 * sqrt(2) / 2)
  const double limit = 50 - (8 + 10 * std::sqrt(2.0) / 2);
  // limit is 50 - (8 + 7.07) = 34.93. A shift of -20 moves the arrow 20 the other way, to 70,
  // because the arrow has to stay over the element while the box is pushed aside; -200 stops at
  // 84.93. Across the edge the centre lies 2 inside, at 30 - 2 = 28 for down, and the 7 of a
  // vertical shift has no effect there.
  struct Case {
    Dir direction;
    Offset shift;
    Offset centre;
  } cases[] = {
      {Dir::down, {0, 0}, {50, 28}},
      {Dir::up, {0, 0}, {50, 2}},
      {Dir::up, {-20, 0}, {70, 2}},
      {Dir::down, {20, 7}, {30, 28}},
      {Dir::up, {-200, 0}, {50 + limit, 2}},
      {Dir::down, {200, 0}, {50 - limit, 28}},
      {Dir::left, {0, 0}, {2, 15}},
      {Dir::right, {0, 0}, {98, 15}},
  };
  for (const Case &c : cases) {
    const Offset centre = kestTooltipArrowCentre(c.direction, box, 10, c.shift, 8);
    EXPECT_NEAR(centre.dx, c.centre.dx, 1e-9) << int(c.direction) << " " << c.shift.dx;
    EXPECT_NEAR(centre.dy, c.centre.dy, 1e-9) << int(c.direction) << " " << c.shift.dx;
  }
  // The clamp never goes below 0: a box narrower than its corners keeps the
  // arrow centred.
  EXPECT_EQ(kestTooltipArrowCentre(Dir::left, {20, 20}, 10, {0, -50}, 8).dy, 10);
}

TEST(KestTooltipArrow, TheCornerRadiusIsTheLargestHorizontalRadius) {
  // No decoration and a decoration without a border both count as square.
  EXPECT_EQ(kestTooltipCornerRadius(nullptr, TextDirection::ltr), 0);
  EXPECT_EQ(kestTooltipCornerRadius(KestDecoration::create({.color = kBlack}), TextDirection::ltr),
            0);
  BorderRadius radius;
  radius.topStart = Radius{6, 1};
  radius.bottomRight = Radius{3, 9};
  const auto decoration =
      KestDecoration::create({.border = KestBorder::create({.radius = radius})});
  // The horizontal radii are 6 and 3, so the result is 6; the larger vertical 9 does not count.
  EXPECT_EQ(kestTooltipCornerRadius(decoration, TextDirection::rtl), 6);
}

TEST(KestTooltip, ShowsWhenTheMouseEntersAndHidesAtOnceWhenItLeaves) {
  TooltipScene scene;
  auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), "Saves the file", &scene.host, {150, 150, 80, 32});
  scene.start();
  EXPECT_EQ(tooltip->entry(), nullptr);

  scene.pointer->moveTo({190, 166});
  ASSERT_TRUE(tooltip->hovered());
  ASSERT_NE(tooltip->entry(), nullptr);
  EXPECT_TRUE(tooltip->entry()->isVisible());
  // Above the element, 4 away, centred on it.
  const QRect tip = scene.tipBox(tooltip);
  // bottom() + 1 is the tip's lower edge, so it has to be 150 - 4 = 146.
  EXPECT_EQ(tip.bottom() + 1, 150 - 4);
  EXPECT_NEAR(tip.center().x(), 190, 1);
  EXPECT_EQ(tip.width(), ceilPixels(KestWidget::boxGeometry(tooltip->tip()).width()));

  scene.pointer->moveTo({20, 20});
  EXPECT_FALSE(tooltip->hovered());
  // The clock has not moved since the pointer left, so the default way out takes no time.
  EXPECT_FALSE(tooltip->controller()->isOpen());
  EXPECT_EQ(tooltip->entry(), nullptr);
}

// However the pointer or the element goes, the tip goes with it, and a
// click where it showed reaches the control it covered.
TEST(KestTooltip, GoesWithEveryWayThePointerOrTheElementGoesAndTakesNoClick) {
  // A case is a label for the trace and a step that ends the hover; covered is the point on the
  // control beneath the tip. The loop passes the tooltip itself as element, so hiding or moving it
  // takes its button along.
  struct Way {
    const char *name;
    std::function<void(TooltipScene &, QWidget *element, QPoint covered)> go;
  };
  const std::vector<Way> ways = {
      {"the element pressed", [](TooltipScene &s, QWidget *, QPoint) { s.pointer->click({190, 166}); }},
      {"onto another control", [](TooltipScene &s, QWidget *, QPoint covered) { s.pointer->moveTo(covered); }},
      // A page's surface, a grab: the moves go to another widget and no
      // leave reaches the element.
      {"onto a view that takes the pointer without a leave",
       [](TooltipScene &s, QWidget *, QPoint) {
         QWidget *view = s.host.findChild<QWidget *>("view");
         const QPointF at(20, 20);
         QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
         QCoreApplication::sendEvent(view, &move);
       }},
      {"out of the window",
       [](TooltipScene &s, QWidget *, QPoint) {
         QEvent leave(QEvent::Leave);
         // Sent to the window handle and not to a widget, as when Qt is told that the pointer has
         // left the window.
         QCoreApplication::sendEvent(s.host.windowHandle(), &leave);
       }},
      {"the element hides and shows again",
       [](TooltipScene &, QWidget *element, QPoint) {
         element->hide();
         element->show();
       }},
      {"the element moves", [](TooltipScene &, QWidget *element, QPoint) { element->move(150, 200); }},
      {"a popover opens",
       [](TooltipScene &s, QWidget *, QPoint) {
         s.host.findChild<KestPopover *>()->controller()->show();
       }},
      // The pointer at the tip's place at once (a touch screen's mouse, a
      // warp): the press lands there.
      {"a click straight where the tip shows", [](TooltipScene &, QWidget *, QPoint) {}},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    // A fresh scene for each way, so a tip or popover left by one cannot affect the next.
    TooltipScene scene;
    int covered = 0;
    KestButton *under = textButton(&scene.host, "Hot Restart");
    under->setOnPressed([&] { ++covered; });
    // This control ends at 132, while the tip ends at 146, just above the element at 150, so the
    // tip reaches over the control's lower edge.
    KestWidget::placeBox(under, {150, 100, 80, 32});
    auto *view = new QWidget(&scene.host);
    view->setObjectName("view");
    view->setGeometry(0, 220, 400, 80);
    KestPopoverController popoverController;
    auto *popover = new KestPopover(
        &popoverController, new KestText({.text = "Level"}), [] { return new KestText({.text = "All levels"}); },
        {.takesFocus = false}, &scene.host);
    popover->setGeometry(300, 10, 60, 20);
    auto *tooltip = tooltipOn(textButton(&scene.host, "Publish"), "Publishes the app", &scene.host,
                              {150, 150, 80, 32});
    QWidget *element = tooltip;
    scene.start();
    scene.pointer->moveTo({190, 166});
    ASSERT_TRUE(tooltip->controller()->isOpen());
    // The tip lies over the lower part of the control above the element,
    // and the pointer would reach that control through it.
    const QRect tip = scene.tipBox(tooltip);
    const QPoint at(190, tip.top() + 2);
    ASSERT_TRUE(tip.contains(at) && under->geometry().contains(at)) << tip.top() << " " << tip.bottom();
    QWidget *hit = scene.host.childAt(at);
    // childAt() may return a child of the button, such as its text, which counts as reaching the
    // button.
    EXPECT_TRUE(hit == under || under->isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "nothing");

    way.go(scene, element, at);
    // The last way does nothing, so its tip is still up and the press below has to go through it.
    if (std::string(way.name) != "a click straight where the tip shows") {
      EXPECT_FALSE(tooltip->controller()->isOpen());
      EXPECT_TRUE(!tooltip->entry() || !tooltip->entry()->isVisible());
    }
    // Straight at the control's lower part, as a touch or a warp gets there.
    QMouseEvent press(QEvent::MouseButtonPress, at, scene.host.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Both events go to the window and not to a widget, so Qt picks the receiver and a tip in the
    // way would show up as a missed press.
    QCoreApplication::sendEvent(scene.host.windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, scene.host.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(scene.host.windowHandle(), &release);
    test::ManualClock::flush();
    // Exactly one: the press was not swallowed by the tip, and the way itself did not press this
    // control.
    EXPECT_EQ(covered, 1);
    EXPECT_FALSE(tooltip->controller()->isOpen());
    // Closes the popover that one of the ways opens, before its controller goes out of scope.
    popoverController.hide();
  }
}

TEST(KestTooltip, ADetectorAroundADisabledButtonShowsItToo) {
  TooltipScene scene;
  // Qt gives a disabled widget no mouse events, so the hover has to come from the detector around
  // it.
  auto *detector = new KestGestureDetector;
  detector->setChild(textButton(&scene.host, "Run", false));
  auto *tooltip = tooltipOn(detector, "Nothing to run", &scene.host, {150, 150, 80, 32});
  scene.start();
  scene.pointer->moveTo({190, 166});
  EXPECT_TRUE(tooltip->controller()->isOpen());
  scene.pointer->moveTo({20, 20});
  EXPECT_FALSE(tooltip->controller()->isOpen());
}

TEST(KestTooltip, MovingStraightToAnotherElementSwapsTheTipsInOneEvent) {
  TooltipScene scene;
  auto *left = tooltipOn(textButton(&scene.host, "Cut"), "Cut", &scene.host, {100, 150, 60, 32});
  // The boxes meet at x = 160 with no gap, and the swap has to happen without the clock advancing.
  auto *right = tooltipOn(textButton(&scene.host, "Copy"), "Copy", &scene.host, {160, 150, 60, 32});
  scene.start();
  scene.pointer->moveTo({130, 166});
  ASSERT_TRUE(left->controller()->isOpen());
  scene.pointer->moveTo({190, 166});
  EXPECT_FALSE(left->controller()->isOpen());
  EXPECT_EQ(left->entry(), nullptr);
  EXPECT_TRUE(right->controller()->isOpen());
  EXPECT_TRUE(right->entry()->isVisible());
}

TEST(KestTooltip, ANestedElementShowsBothTipsThroughItsOwnDetectors) {
  TooltipScene scene;
  auto *outerDetector = new KestGestureDetector;
  auto *inner =
      new KestTooltip(textButton(&scene.host, "Inner"), QStringLiteral("inner tip"), &scene.host);
  // The inner tooltip becomes the outer detector's child, so one point lies over both elements.
  outerDetector->setChild(inner);
  auto *outer = tooltipOn(outerDetector, "outer tip", &scene.host, {150, 150, 80, 32});
  scene.start();
  // The default tooltip theme brings its own strategies: the inner callback
  // does not reach the outer tooltip, whose own detector reports.
  EXPECT_FALSE(inner->childTheme()->hoverStrategies().onHoverChange ==
               outer->childTheme()->hoverStrategies().onHoverChange);
  scene.pointer->moveTo({190, 166});
  EXPECT_TRUE(inner->controller()->isOpen());
  EXPECT_TRUE(outer->controller()->isOpen());
}

// An element that counts its refreshes, listening to the theme.
class CountingElement : public KestWidget {
public:
  int refreshes = 0;

protected:
  void refresh() override {
    ++refreshes;
    KestTheme::maybeOf(this);
    KestWidget::refresh();
  }
};

TEST(KestTooltip, ARecomputedChildThemeComparesEqualAndRefreshesNobody) {
  TooltipScene scene;
  auto *element = new CountingElement;
  auto *tooltip = tooltipOn(element, "Saves", &scene.host, {150, 150, 80, 32});
  const KestThemeData::Ptr before = tooltip->childTheme();
  // The element reads the tooltip's child theme and not the host's.
  ASSERT_EQ(KestTheme::of(element), before);
  // Counted from here, so refreshes during setup are left out.
  const int refreshes = element->refreshes;
  // An equal theme in a new object: the tooltip makes a new child theme,
  // equal to the old one.
  scene.host.theme()->setData(test::lightTheme()->copyWith({}));
  tooltip->dependenciesChanged();
  // The pointers differ but the contents are equal, and that equality is what spares the element a
  // refresh.
  EXPECT_NE(tooltip->childTheme(), before);
  EXPECT_TRUE(*tooltip->childTheme() == *before);
  EXPECT_EQ(element->refreshes, refreshes);
}

// The tips under one theme read one copy of it, and a tip that shows
// follows a new theme.
TEST(KestTooltip, TipsUnderOneThemeShareItsCopyAndAShownTipFollowsANewTheme) {
  TooltipScene scene;
  auto *left = tooltipOn(textButton(&scene.host, "Cut"), "Cut", &scene.host, {100, 150, 60, 32});
  auto *right = tooltipOn(textButton(&scene.host, "Copy"), "Copy", &scene.host, {220, 150, 60, 32});
  scene.start();
  // Read at the text inside the tip, so tip() must not be null when this is called.
  const auto tipTheme = [](KestTooltip *tooltip) {
    return KestTheme::of(tooltip->tip()->findChild<KestText *>());
  };
  scene.pointer->moveTo({130, 166});
  ASSERT_NE(left->tip(), nullptr);
  const KestThemeData::Ptr light = tipTheme(left);
  scene.pointer->moveTo({250, 166});
  ASSERT_NE(right->tip(), nullptr);
  // The pointers are compared, so this asks for the same object and not for an equal one.
  EXPECT_EQ(tipTheme(right), light);

  const KestThemeData::Ptr dark = test::darkTheme();
  // The pointer stays put: the shown tip has to take the new theme by itself. Hovering the left
  // button afterwards must find the same dark copy.
  scene.host.theme()->setData(dark);
  ASSERT_NE(right->tip(), nullptr);
  const KestThemeData::Ptr shownDark = tipTheme(right);
  EXPECT_EQ(shownDark->brightness(), Brightness::dark);
  EXPECT_EQ(shownDark->kbdTheme()->foregroundColor, dark->colorScheme()->background());
  scene.pointer->moveTo({130, 166});
  ASSERT_NE(left->tip(), nullptr);
  EXPECT_EQ(tipTheme(left), shownDark);
}

TEST(KestTooltip, NearTheTopTheTipGoesBelowWithTheArrowOnItsTopEdge) {
  TooltipScene scene;
  auto *tooltip = tooltipOn(textButton(&scene.host, "Open"), "Open a project", &scene.host, {150, 4, 80, 32});
  scene.start();
  scene.pointer->moveTo({190, 20});
  scene.clock.advance(300ms);
  const QRect tip = scene.tipBox(tooltip);
  // The element covers 4 to 36, which leaves 4 above it, too little for a tip. Below, the tip
  // starts 4 further down, at 40.
  EXPECT_EQ(tip.top(), 36 + 4);
  const QImage image = scene.host.render();
  const Color fill = KestTheme::of(&scene.host)->colorScheme()->foreground();
  // The point sticks out above the box, none below it.
  EXPECT_TRUE(test::closeTo(test::probe(image, {190.5, tip.top() - 2.5}), fill, 24));
  EXPECT_FALSE(test::closeTo(test::probe(image, {190.5, tip.bottom() + 3.5}), fill, 24));
}

TEST(KestTooltip, PushedSidewaysTheArrowStaysOverTheElement) {
  TooltipScene scene;
  auto *tooltip = tooltipOn(textButton(&scene.host, "X"), "A tip far too wide to stay centred", &scene.host,
                            {370, 150, 28, 28});
  scene.start();
  scene.pointer->moveTo({384, 164});
  scene.clock.advance(300ms);
  const QRect tip = scene.tipBox(tooltip);
  ASSERT_EQ(tip.right(), 399); // pushed in from the right edge
  const QImage image = scene.host.render();
  const Color fill = KestTheme::of(&scene.host)->colorScheme()->foreground();
  // The point, under the box, follows the element up to the corner.
  const double corner = tip.right() + 1 - (8 + 10 * std::sqrt(2.0) / 2);
  // The tip's right edge is 400, so corner is 400 - 15.07 = 384.93, next to the element's centre
  // at 384. The middle of the tip, probed next, has no arrow below it.
  EXPECT_TRUE(test::closeTo(test::probe(image, {corner - 0.5, tip.bottom() + 2.5}), fill, 24));
  EXPECT_FALSE(test::closeTo(test::probe(image, {tip.center().x() + 0.5, tip.bottom() + 3.5}), fill, 24));
}

TEST(KestTooltip, ATouchTapShowsASecondHidesAndATapElsewhereHides) {
  TooltipScene scene;
  auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), "Saves", &scene.host, {150, 150, 80, 32});
  scene.start();
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  // press() and release() are called on separate temporaries, which send their event when they are
  // destroyed, so the release follows the press as an event of its own.
  auto tap = [&](QPoint p) {
    QTest::touchEvent(&scene.host, touch.get()).press(0, p);
    QTest::touchEvent(&scene.host, touch.get()).release(0, p);
    test::ManualClock::flush();
  };
  tap({190, 166});
  EXPECT_TRUE(tooltip->controller()->isOpen());
  tap({190, 166});
  EXPECT_FALSE(tooltip->controller()->isOpen());
  tap({190, 166});
  EXPECT_TRUE(tooltip->controller()->isOpen());
  tap({20, 250});
  EXPECT_FALSE(tooltip->controller()->isOpen());
}

TEST(KestTooltip, EscapeHidesAtOnceAndWithoutATipReachesTheEnclosingBinding) {
  TooltipScene scene;
  auto *enclosing = new KestSingleChildHost(nullptr, &scene.host);
  int enclosingEscapes = 0;
  new KestKeyBindings(enclosing, {{.key = Qt::Key_Escape, .action = [&] { ++enclosingEscapes; }}});
  auto *button = textButton(&scene.host, "Save");
  auto *tooltip = new KestTooltip(button, QStringLiteral("Saves"), &scene.host);
  // Puts the binding above the tooltip and the tooltip above the button. Key presses start at the
  // focused button and go up through its parents, so the tooltip gets Escape before the binding
  // does.
  enclosing->setChild(tooltip);
  KestWidget::placeBox(enclosing, {150, 150, 80, 32});
  scene.start();
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());

  scene.pointer->moveTo({190, 166});
  ASSERT_TRUE(tooltip->controller()->isOpen());
  test::Pointer::key(Qt::Key_Escape, true);
  EXPECT_FALSE(tooltip->controller()->isOpen());
  // The pointer is still over the element; Escape ends the hover all the same.
  EXPECT_FALSE(tooltip->hovered());
  EXPECT_EQ(tooltip->entry(), nullptr);
  EXPECT_EQ(enclosingEscapes, 0);

  test::Pointer::key(Qt::Key_Escape);
  EXPECT_EQ(enclosingEscapes, 1);
}

TEST(KestTooltip, AnEmptyEffectListShowsTheTipAtItsFinalLookInTheFirstFrame) {
  const auto base = test::lightTheme();
  const auto theme = base->copyWith({.tooltipTheme = base->tooltipTheme()->copyWith(
                                         {.effects = makeEffects({})})});
  TooltipScene scene(theme);
  auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), "Saves", &scene.host, {150, 150, 80, 32});
  scene.start();
  scene.pointer->moveTo({190, 166});
  ASSERT_NE(tooltip->tip(), nullptr);
  // No graphics effect and no clock step: the pixels below come from the first frame.
  EXPECT_EQ(tooltip->tip()->graphicsEffect(), nullptr);
  EXPECT_EQ(qobject_cast<KestMouseArea *>(tooltip->tip()->parentWidget())->groupId(),
            QVariant(QStringLiteral("tooltip")));
  const QRect tip = scene.tipBox(tooltip);
  const QImage image = scene.host.render();
  EXPECT_TRUE(test::closeTo(test::probe(image, {tip.left() + 3.5, tip.center().y() + 0.5}),
                            theme->colorScheme()->foreground()));
}

TEST(KestTooltip, APointerBackDuringALongerReverseKeepsTheTip) {
  const auto base = test::lightTheme();
  const auto theme = base->copyWith({.tooltipTheme = base->tooltipTheme()->copyWith(
                                         {.reverseDuration = Duration(100ms)})});
  TooltipScene scene(theme);
  auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), "Saves", &scene.host, {150, 150, 80, 32});
  scene.start();
  scene.pointer->moveTo({190, 166});
  scene.clock.advance(300ms);
  ASSERT_EQ(tooltip->animation()->status(), Status::completed);

  // 40 of the 100 ms way out have run when the pointer comes back, 60 before the tip would close.
  // The 300 ms that follow are long enough for a leftover close to strike, so a tip still open at
  // the end shows that it was called off.
  scene.pointer->moveTo({20, 20});
  scene.clock.advance(40ms);
  EXPECT_TRUE(tooltip->controller()->isOpen()); // still going out
  scene.pointer->moveTo({190, 166});
  scene.clock.advance(300ms);
  EXPECT_TRUE(tooltip->controller()->isOpen());
  EXPECT_EQ(tooltip->animation()->status(), Status::completed);

  scene.pointer->moveTo({20, 20});
  scene.clock.advance(100ms);
  EXPECT_FALSE(tooltip->controller()->isOpen());
}

TEST(KestTooltip, TheTipIsFilledInvertedWithItsTextAndAnnouncedAsATooltip) {
  for (const auto &theme : {test::lightTheme(), test::darkTheme()}) {
    TooltipScene scene(theme);
    auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), "Saves", &scene.host, {150, 150, 80, 32});
    scene.start();
    scene.pointer->moveTo({190, 166});
    scene.clock.advance(300ms);
    const QRect tip = scene.tipBox(tooltip);
    const QImage image = scene.host.render();
    const KestColorScheme &scheme = *theme->colorScheme();
    // Near the corner the probe meets the fill and not the text.
    EXPECT_TRUE(test::closeTo(test::probe(image, {tip.left() + 3.5, tip.top() + 3.5}),
                              scheme.foreground()));
    // Text in the background colour.
    const int text = test::countPixels(image.copy(tip), [&](QColor c) {
      return test::closeTo(c, scheme.background(), 40);
    });
    // Glyph pixels vary with the font and its smoothing, so a count over 10 within a tolerance is
    // used instead of probing one point.
    EXPECT_GT(text, 10);
    auto *label = tooltip->tip()->findChild<KestText *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->resolvedStyle().fontSize, 12);
    EXPECT_EQ(label->resolvedStyle().color, scheme.background());
    // Key caps in the tip are recoloured for the inverted fill.
    const auto tipTheme = KestTheme::of(label);
    EXPECT_EQ(tipTheme->kbdTheme()->foregroundColor, scheme.background());
    QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(tooltip->tip());
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->role(), QAccessible::ToolTip);
    EXPECT_EQ(announced->text(QAccessible::Name), QStringLiteral("Saves"));
  }
}

TEST(KestTooltip, AWideTextWrapsAtTheMaximumWidth) {
  TooltipScene scene;
  const QString text = QStringLiteral(
      "A long explanation of what this control does, which needs more than one line to say");
  auto *tooltip = tooltipOn(textButton(&scene.host, "Save"), text, &scene.host, {150, 150, 80, 32});
  scene.start();
  scene.pointer->moveTo({190, 166});
  const QRect tip = scene.tipBox(tooltip);
  EXPECT_EQ(tip.width(), 320);
  // The width stops at 320, and a height over 32 leaves room for more than one line of 16.
  EXPECT_GT(tip.height(), 2 * 16);
}

void hoverFor(test::KitHost &host, QPoint p) {
  // The first move starts outside the element, so the second one enters it. No later move is sent,
  // and the hover still holds when the caller advances the clock.
  test::Pointer pointer(&host);
  pointer.moveTo({1, 1});
  pointer.moveTo(p);
}

TEST(KestTooltipScreenshots, AboveBelowAndPushed) {
  // Shared by the three shots; advancing it 300 ms ends the way in once the tip is up.
  test::ManualClock clock;
  test::screenshots(
      QStringLiteral("tooltip-above"), QSize(240, 110),
      [](test::KitHost &host) {
        prepareRoot(&host);
        // With 60 free above the button the tip fits there.
        tooltipOn(textButton(&host, "Save"), "Save the project", &host, {80, 60, 80, 32});
      },
      [&](test::KitHost &host) {
        hoverFor(host, {120, 76});
        clock.advance(300ms);
      });
  test::screenshots(
      QStringLiteral("tooltip-below"), QSize(240, 110),
      [](test::KitHost &host) {
        prepareRoot(&host);
        // Only 8 are free above, so the tip has to go below.
        tooltipOn(textButton(&host, "Open"), "Open a project", &host, {80, 8, 80, 32});
      },
      [&](test::KitHost &host) {
        hoverFor(host, {120, 24});
        clock.advance(300ms);
      });
  test::screenshots(
      QStringLiteral("tooltip-pushed"), QSize(240, 110),
      [](test::KitHost &host) {
        prepareRoot(&host);
        // The button ends at 232 of 240, so a tip centred on it would run past the edge and is
        // moved left.
        tooltipOn(textButton(&host, "X"), "Pushed in from the window's edge", &host, {200, 60, 32, 32});
      },
      [&](test::KitHost &host) {
        hoverFor(host, {216, 76});
        clock.advance(300ms);
      });
}

} // namespace
} // namespace kest
