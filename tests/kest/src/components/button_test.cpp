/*
 * Drives real button widgets in a test host with a simulated pointer, key presses and a manual
 * clock, then checks states, callbacks, geometry, rendered pixels and what accessibility reports.
 * Most interaction tests start from a shared scene that is already shown and flushed, with the
 * pointer parked off the button. Time moves when a test advances the clock, so the press animation
 * can be read exactly at its end. Positions are in host coordinates, while a button reports its
 * box in its own.
 */
#include "kest/src/components/button.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>

namespace kest {
namespace {

using namespace std::chrono_literals;

// The host is passed as the parent and so deletes the button, unless a test deletes it first.
KestButton *button(QWidget *host, KestButtonProps props, const QString &label = QStringLiteral("Button")) {
  return new KestButton(props, new KestText({.text = label}), host);
}

// The button's box at `at`, as wide and high as it asks.
void place(KestButton *b, QPoint at, int width = 0) {
  // The hint is read once, so content such as a leading widget has to be set before this call. A
  // width of 0 keeps the hinted width.
  QSize size = b->sizeHint();
  if (width > 0)
    size.setWidth(width);
  KestWidget::placeBox(b, QRect(at, size));
  b->show();
}

// The box is relative to the button, and adding the button's position gives host coordinates as
// long as the host is its direct parent. QRectF is used because QRect's centre rounds down: a box
// at y 20 with height 32 has its centre at 36.
QPointF boxCentre(KestButton *b) {
  return QRectF(b->box().translated(b->pos())).center();
}

// A shown, active host with one button and a press counter.
struct ButtonScene {
  explicit ButtonScene(KestButtonProps props = {}, bool withAction = true, int width = 0)
      : host(test::lightTheme(), QSize(320, 120)), pointer(&host) {
    b = button(&host, props);
    // The callback captures the scene's address, so a scene must stay where it was constructed.
    if (withAction)
      b->setOnPressed([this] { ++presses; });
    place(b, QPoint(20, 20), width);
    host.show();
    test::ManualClock::flush();
    // Parks the pointer in the corner, clear of the button at (20, 20), so that each test starts
    // without hover.
    pointer.moveTo({1, 1});
  }
  QImage image(double ratio = 1) { return host.render(ratio); }
  // Members are built in this order: the clock is in place before the host and its button exist,
  // and the host before the pointer that refers to it. Destruction runs the other way round.
  test::ManualClock clock;
  test::KitHost host;
  test::Pointer pointer;
  KestButton *b;
  int presses = 0;
};

TEST(ButtonTest, VariantFillsInBothThemes) {
  const KestButtonVariant variants[] = {KestButtonVariant::primary, KestButtonVariant::destructive,
                                        KestButtonVariant::outline,
                                        KestButtonVariant::secondary, KestButtonVariant::ghost,
                                        KestButtonVariant::link};
  const auto shots = test::screenshots(QStringLiteral("variants"), QSize(140, 260),
                                       [&](test::KitHost &host) {
                                         std::vector<QWidget *> all;
                                         for (KestButtonVariant v : variants)
                                           all.push_back(button(&host, {.variant = v},
                                                                tarnwick::enumName(v)));
                                         test::stackChildren(all, 8, 8);
                                       });
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = brightness == Brightness::dark ? test::darkTheme() : test::lightTheme();
    for (double ratio : {1.0, 2.0}) {
      // Follows the stacking of the builder above: buttons 32 high with gaps of 8 put the rows at
      // 8, 48, 88, 128, 168 and 208. Adding 16 reaches the middle of a row.
      int y = 8;
      for (KestButtonVariant v : variants) {
        SCOPED_TRACE(tarnwick::enumName(v).toStdString());
        // Inside the left padding, clear of the label and the border.
        const QColor at = test::probe(shots.at(brightness, ratio), {8.0 + 5, y + 16.0});
        const auto fill = theme->buttonTheme(v)->backgroundColor;
        // A fill may be translucent or missing, so the expected colour is the fill laid over the
        // scheme's background.
        EXPECT_TRUE(test::closeTo(at, test::over(fill, theme->colorScheme()->background())))
            << at.name(QColor::HexArgb).toStdString();
        y += 32 + 8;
      }
    }
  }
}

TEST(ButtonTest, SizesAndScreenshots) {
  test::screenshots(QStringLiteral("sizes"), QSize(300, 60), [](test::KitHost &host) {
    auto *sm = button(&host, {.size = KestButtonSize::sm}, QStringLiteral("Small"));
    auto *regular = button(&host, {}, QStringLiteral("Regular"));
    auto *lg = button(&host, {.size = KestButtonSize::lg}, QStringLiteral("Large"));
    place(sm, {8, 8});
    place(regular, {80, 8});
    place(lg, {170, 8});
    EXPECT_EQ(sm->box().height(), 28);
    EXPECT_EQ(regular->box().height(), 32);
    EXPECT_EQ(lg->box().height(), 36);
  });
  test::KitHost host;
  KestButton *tall = button(&host, {.size = KestButtonSize::sm, .height = 40});
  EXPECT_EQ(tall->sizeHint().height(), 40);
  // Without a width anywhere: the label plus the padding.
  KestButton *plain = button(&host, {});
  auto *label = static_cast<KestText *>(plain->findChild<KestText *>());
  // The 20 is the horizontal padding of 10 on both sides.
  EXPECT_EQ(plain->sizeHint().width(), label->sizeHint().width() + 20);
}

TEST(ButtonTest, GapsBetweenLeadingChildAndTrailing) {
  // Zero is tested as well as 2 because it must be kept as a real gap, not replaced by the
  // default.
  for (double gap : {0.0, 2.0}) {
    SCOPED_TRACE(gap);
    test::KitHost host;
    KestButton *b = button(&host, {.gap = gap});
    auto *leading = new test::FillWidget(Qt::red, QSize(10, 10));
    auto *trailing = new test::FillWidget(Qt::blue, QSize(10, 10));
    b->setLeading(leading);
    b->setTrailing(trailing);
    place(b, {0, 0});
    host.show();
    test::ManualClock::flush();
    QWidget *child = b->findChild<KestText *>();
    // Mapping x = width gives the edge just past the last pixel, so subtracting it from the next
    // widget's start yields the gap with no correction by one.
    const int leadingEnd = leading->mapTo(&host, QPoint(leading->width(), 0)).x();
    const int childStart = child->mapTo(&host, QPoint(0, 0)).x();
    const int childEnd = child->mapTo(&host, QPoint(child->width(), 0)).x();
    EXPECT_EQ(childStart - leadingEnd, gap);
    EXPECT_EQ(trailing->mapTo(&host, QPoint(0, 0)).x() - childEnd, gap);
  }
}

TEST(ButtonTest, InfiniteWidthFillsAndKeepsTheRowCentred) {
  // Moves the real cursor far away. If it happened to lie where the host appears, the button would
  // be hovered and the fill checked at the end would be the hover colour.
  QCursor::setPos(QPoint(-10000, -10000));
  test::KitHost host(test::lightTheme(), QSize(320, 60));
  KestButton *b = button(&host, {.width = kInfinity});
  // Infinity cannot be a widget size, so it is expressed through the size policy. The host has no
  // layout to act on it here, hence the explicit width of 300 below.
  EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  place(b, {0, 0}, 300);
  host.show();
  test::ManualClock::flush();
  QWidget *label = b->findChild<KestText *>();
  const QRect inHost(label->mapTo(&host, QPoint(0, 0)), label->size());
  // The middle of 300 is 150; the tolerance of 1 absorbs rounding of the label's width and of
  // QRect's centre.
  EXPECT_NEAR(inHost.center().x(), 150, 1);
  EXPECT_TRUE(test::closeTo(test::probe(host.render(), {295, 16}),
                            test::lightTheme()->colorScheme()->primary()));
}

TEST(ButtonTest, HoverPressTapAndKeys) {
  ButtonScene s;
  const auto &scheme = *test::lightTheme()->colorScheme();
  const QPointF centre = boxCentre(s.b);
  s.pointer.moveTo(centre);
  EXPECT_TRUE(s.b->statesController()->contains(KestState::hovered));
  // The point lies 4 pixels inside the left edge and halfway down the box, in the padding beside
  // the label.
  EXPECT_TRUE(test::closeTo(test::probe(s.image(), {24, 36}), scheme.primary().washed(0.8)));
  s.pointer.press(centre);
  EXPECT_TRUE(s.b->statesController()->contains(KestState::pressed));
  // 100 ms is the default length of the press animation, so the slide has reached its full offset.
  s.clock.advance(100ms);
  // Decoration and content slide down one pixel; the geometry stays.
  EXPECT_EQ(s.b->slide(), (Offset{0, 1}));
  EXPECT_EQ(s.b->box().translated(s.b->pos()).top(), 20);
  // At ratio 2 a logical pixel spans two image rows, so y 20.25 falls in the row the button has
  // left and 21.25 in the first row it still covers.
  const QImage pressed = s.image(2);
  EXPECT_EQ(test::probe(pressed, {40, 20.25}).alpha(), 0);
  EXPECT_GT(test::probe(pressed, {40, 21.25}).alpha(), 200);
  s.pointer.release(centre);
  EXPECT_EQ(s.presses, 1);
  EXPECT_FALSE(s.b->statesController()->contains(KestState::pressed));
  s.clock.advance(100ms);
  EXPECT_EQ(s.b->slide(), Offset{});

  s.b->setFocus(Qt::TabFocusReason);
  test::ManualClock::flush();
  EXPECT_TRUE(s.b->statesController()->contains(KestState::focused));
  test::Pointer::key(Qt::Key_Return);
  test::Pointer::key(Qt::Key_Space);
  test::Pointer::key(Qt::Key_Space, true);
  // One press came from the pointer, and the three key events add one each: 1 + 3 = 4.
  EXPECT_EQ(s.presses, 4);
}

TEST(ButtonTest, WithoutAnActionStatesShowButNothingMoves) {
  // No callback is installed, which is what keeps the button from sliding. Hover and pressed are
  // still recorded, and the cursor stays the clickable one, because those depend on being enabled
  // and not on having an action.
  ButtonScene s({}, false);
  const QPointF centre = boxCentre(s.b);
  s.pointer.moveTo(centre);
  EXPECT_TRUE(s.b->statesController()->contains(KestState::hovered));
  EXPECT_EQ(s.b->look().cursor, MouseCursor::click);
  s.pointer.press(centre);
  s.clock.advance(100ms);
  EXPECT_TRUE(s.b->statesController()->contains(KestState::pressed));
  EXPECT_EQ(s.b->slide(), Offset{});
  s.pointer.release(centre);
  s.b->setFocus(Qt::TabFocusReason);
  test::Pointer::key(Qt::Key_Return);
  EXPECT_EQ(s.presses, 0);
}

TEST(ButtonTest, DisabledAndEnabledAgain) {
  ButtonScene s({.enabled = false});
  EXPECT_TRUE(s.b->statesController()->contains(KestState::disabled));
  EXPECT_EQ(s.b->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.b->look().cursor, MouseCursor::defer);
  const Color primary = test::lightTheme()->colorScheme()->primary();
  // Disabled shows as the primary colour washed to 0.5, against 0.8 for hover.
  EXPECT_TRUE(test::closeTo(test::probe(s.image(), {24, 36}), primary.washed(0.5)));
  const QPointF centre = boxCentre(s.b);
  s.pointer.click(centre);
  EXPECT_FALSE(s.b->statesController()->contains(KestState::hovered));
  // In Qt the focus policy governs Tab and mouse clicks but does not stop a direct setFocus call,
  // so the key press is a check of its own.
  s.b->setFocus(Qt::TabFocusReason);
  test::Pointer::key(Qt::Key_Return);
  EXPECT_EQ(s.presses, 0);

  s.b->setEnabledProp(true);
  EXPECT_FALSE(s.b->statesController()->contains(KestState::disabled));
  EXPECT_EQ(s.b->focusPolicy(), Qt::TabFocus);
  s.pointer.click(centre);
  EXPECT_EQ(s.presses, 1);
  // The click left the pointer over the button, so the fill is the hover colour and not the
  // resting one.
  EXPECT_TRUE(test::closeTo(test::probe(s.image(), {24, 36}), primary.washed(0.8)));
}

TEST(ButtonTest, ExternalControllerGetsDisabledAtOnce) {
  ButtonScene s;
  KestStatesController external;
  // Disabled before the controller is attached, so attaching has to write the state; there is no
  // later change of the enabled flag to carry it over.
  s.b->setEnabledProp(false);
  s.b->setStatesController(&external);
  // Written at once, not after the frame: a tap now does nothing.
  EXPECT_TRUE(external.contains(KestState::disabled));
  // Even a controller that forgets it does not make a disabled button act.
  external.update(KestState::disabled, false);
  s.pointer.click(boxCentre(s.b));
  s.b->setFocus(Qt::TabFocusReason);
  test::Pointer::key(Qt::Key_Return);
  EXPECT_EQ(s.presses, 0);
  // Another controller is written too; the one left behind keeps its set.
  KestStatesController next;
  s.b->setStatesController(&next);
  EXPECT_TRUE(next.contains(KestState::disabled));
  // Passing null returns the button to its own controller, which must hold disabled as well. Both
  // controllers above are declared after the scene and are destroyed before it, so the button has
  // to let go of them here.
  s.b->setStatesController(nullptr);
  EXPECT_TRUE(s.b->statesController()->contains(KestState::disabled));
}

TEST(ButtonTest, RingOnlyWhileFocusedAndOutsideTheBox) {
  ButtonScene s;
  const QRect box = s.b->box().translated(s.b->pos());
  // The ring is drawn outside the box, 2 pixels out but no longer 8 pixels out. With the box at x
  // 20 the probes fall at 18 and 12.
  const QPointF outside(box.left() - 2, box.center().y());
  EXPECT_FALSE(test::isInk(test::probe(s.image(), outside)));
  s.b->setFocus(Qt::TabFocusReason);
  test::ManualClock::flush();
  EXPECT_TRUE(test::isInk(test::probe(s.image(), outside)));
  EXPECT_FALSE(test::isInk(test::probe(s.image(), {box.left() - 8.0, double(box.center().y())})));
  s.b->clearFocus();
  test::ManualClock::flush();
  EXPECT_FALSE(test::isInk(test::probe(s.image(), outside)));
}

// Deleting a focused button hands the focus on without reporting into the
// half-destroyed button or to its owner, who is often going away too.
TEST(ButtonTest, AFocusedButtonDeletedReportsNoFocusLoss) {
  ButtonScene s;
  // Keyboard focus takes effect in the active window, so the first report depends on this.
  QApplication::setActiveWindow(&s.host);
  std::vector<bool> reports;
  s.b->setOnFocusChange([&reports](bool focused) { reports.push_back(focused); });
  s.b->setFocus(Qt::TabFocusReason);
  test::ManualClock::flush();
  ASSERT_EQ(reports, std::vector<bool>{true});
  // Deleting a child directly is allowed in Qt: it removes itself from the host, which will not
  // delete it again. The single true must remain the only report afterwards.
  delete s.b;
  test::ManualClock::flush();
  EXPECT_EQ(reports, std::vector<bool>{true});
}

TEST(ButtonTest, HeightZeroPressedHasNoNaNGeometry) {
  // A height of 0 counts as set and does not fall back to 32. The box still keeps some height, and
  // the slide is the same one pixel as for a normal button.
  ButtonScene s({.height = 0});
  EXPECT_EQ(s.b->look().height, 0);
  const QPointF centre = boxCentre(s.b);
  s.pointer.press(centre);
  s.clock.advance(100ms);
  const Offset slide = s.b->slide();
  EXPECT_TRUE(std::isfinite(slide.dx) && std::isfinite(slide.dy));
  EXPECT_EQ(slide, (Offset{0, 1}));
  EXPECT_GT(s.b->box().height(), 0);
  s.pointer.release(centre);
}

TEST(ButtonTest, LinkUnderlinesItsLabelOnHover) {
  ButtonScene s({.variant = KestButtonVariant::link});
  // The same label is inspected before and after the hover: the button restyles its existing child
  // and does not replace it.
  auto *label = s.b->findChild<KestText *>();
  EXPECT_EQ(label->resolvedStyle().decoration, TextDecoration::none());
  s.pointer.moveTo(boxCentre(s.b));
  EXPECT_EQ(label->resolvedStyle().decoration, TextDecoration::underline());
  EXPECT_EQ(label->resolvedStyle().decorationColor, test::lightTheme()->colorScheme()->primary());
}

// Assistive technology hears the text the button shows now, read when it
// asks; a name given to the button wins over it.
TEST(ButtonTest, TheNameHeardIsTheTextShownNow) {
  struct Case {
    const char *what;
    std::function<void(KestButton *)> change;
    QString name;
  };
  const Case cases[] = {
      {"as built", [](KestButton *) {}, QStringLiteral("Save")},
      {"its text changed", [](KestButton *b) { b->findChild<KestText *>()->setText(QStringLiteral("Save As")); },
       QStringLiteral("Save As")},
      {"a new text child", [](KestButton *b) { b->setChild(new KestText({.text = QStringLiteral("Open")})); },
       QStringLiteral("Open")},
      {"a child that is no text", [](KestButton *b) { b->setChild(new KestIcon({.icon = {0xE1B2}})); }, QString()},
      {"a given name", [](KestButton *b) { b->setAccessibleName(QStringLiteral("Keep")); }, QStringLiteral("Keep")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test::KitHost host;
    // Every case starts from a new button labelled Save, so the changes cannot build on each
    // other. The name is queried after the change, which would expose one stored at construction.
    KestButton *b = button(&host, {}, QStringLiteral("Save"));
    c.change(b);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), c.name);
  }
}

TEST(IconButtonTest, SquareFromTheIconEntry) {
  test::KitHost host;
  auto *icon = new KestIconButton({.variant = KestButtonVariant::ghost,
                                   .semanticsLabel = QStringLiteral("Close")},
                                  new KestIcon({.icon = {0xE1B2}}), &host);
  // Neither width nor height is given, so both come from the icon size entry.
  EXPECT_EQ(icon->sizeHint(), QSize(32, 32));
  EXPECT_EQ(icon->accessibleName(), QStringLiteral("Close"));
  QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(icon);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->role(), QAccessible::Button);
  EXPECT_EQ(announced->text(QAccessible::Name), QStringLiteral("Close"));
  EXPECT_EQ(icon->findChild<KestIcon *>()->look().size, 16);
  // An entry without width is square at its height.
  const KestButtonProps props = KestIconButton::buttonProps(
      {.height = 24}, *KestButtonSizeTheme::create({.height = 28, .iconSize = 14}));
  // The requested height of 24 replaces the entry's 28, and the missing width follows the final
  // height, not the entry's. The icon size was not requested, so the entry's 14 is taken.
  EXPECT_EQ(props.width, 24);
  EXPECT_EQ(props.height, 24);
  EXPECT_EQ(props.iconSize, 14);
  test::screenshots(QStringLiteral("icon"), QSize(60, 50), [](test::KitHost &h) {
    auto *b = new KestIconButton({.variant = KestButtonVariant::outline},
                                 new KestIcon({.icon = {0xE1B2}}), &h);
    KestWidget::placeBox(b, QRect(QPoint(8, 8), b->sizeHint()));
  });
}

} // namespace
} // namespace kest

namespace kest {
namespace {

TEST(ButtonTest, ThemeGradientFillsInsteadOfTheBackground) {
  const Color red(0xFFFF0000), blue(0xFF0000FF);
  auto theme = test::lightTheme()->copyWith({.primaryButtonTheme = KestButtonTheme::create(
                                                 {.gradient = LinearGradient{.colors = {red, blue}}})});
  test::KitHost host(theme, QSize(200, 60));
  KestButton *b = button(&host, {});
  place(b, {0, 0}, 120);
  host.show();
  test::ManualClock::flush();
  const QImage image = host.render();
  // Both probes lie 3 pixels in from an end of the 120 wide button. The gradient has already moved
  // by 3 / 120 there, about 6 of 255 levels, which the tolerance of 16 covers.
  EXPECT_TRUE(test::closeTo(test::probe(image, {3, 16}), red, 16));
  EXPECT_TRUE(test::closeTo(test::probe(image, {117, 16}), blue, 16));
}

} // namespace
} // namespace kest
