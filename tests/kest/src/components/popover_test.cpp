/*
 * Tests a popover from its controller's state down to its painted pixels. The controller holds
 * open or closed and reports changes; the popover follows by building a panel in an overlay entry,
 * animating it and moving the focus, and on closing it runs the animation backwards before the
 * entry goes. Most tests share a scene that wires these together on a manual clock, so a test
 * steps through an animation by advancing the clock, and checks made before that see what the call
 * itself left behind.
 */
#include "kest/src/components/popover.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/style.h"
#include "kest/src/utils/mouse_area.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::Box;
using Status = KestAnimationController::Status;

// Hiding a closed controller and showing an open one must stay silent: the two shows count once,
// and the two toggles bring the count to 3.
TEST(KestPopoverController, NotifiesOnlyOnChange) {
  KestPopoverController controller;
  int changed = 0;
  QObject::connect(&controller, &KestPopoverController::changed, [&] { ++changed; });
  controller.hide();
  EXPECT_EQ(changed, 0);
  controller.show();
  controller.show();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 1);
  controller.toggle();
  EXPECT_FALSE(controller.isOpen());
  controller.toggle();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 3);
}

// Each layer shows up in the result: the fill comes from the popover's own decoration, the border
// from the popover theme and the secondary padding from the wide theme. The shadows are the medium
// ones although the popover theme asks for large.
TEST(KestPopoverDecoration, OwnOverThemeFixedShadowsAndARingFreeSecondaryBorder) {
  const auto themeWide = KestDecoration::create({
      .secondaryBorder = KestBorder::create({.padding = EdgeInsets::directional(2, 3, 4, 5)}),
  });
  const auto popoverTheme = KestDecoration::create({
      .border = KestBorder::all({.color = Color(0xFF112233), .width = 1}),
      .color = Color(0xFFFFFFFF),
      .shadows = kestLargeShadows(),
  });
  const auto own = KestDecoration::create({.color = Color(0xFF000000)});

  const auto rtl = popoverPanelDecoration(themeWide, popoverTheme, own, TextDirection::rtl);
  EXPECT_EQ(rtl->color, Color(0xFF000000));
  EXPECT_EQ(rtl->border, popoverTheme->border);
  EXPECT_EQ(rtl->shadows, kestMediumShadows());
  ASSERT_TRUE(rtl->secondaryBorder);
  EXPECT_FALSE(rtl->secondaryBorder->hasBorder());
  EXPECT_TRUE(rtl->secondaryBorder->canMerge);
  // Right to left, the start inset 2 lands on the right and the end inset 4 on the left; the
  // bottom stays 5, and the top 3 is expected as 0.
  EXPECT_EQ(rtl->secondaryBorder->padding, EdgeInsets::fromLTRB(4, 0, 2, 5));

  // Without a wide theme there is no secondary padding to carry over, yet the secondary border
  // itself still exists.
  const auto plain = popoverPanelDecoration(nullptr, popoverTheme, nullptr, TextDirection::ltr);
  EXPECT_EQ(plain->color, Color(0xFFFFFFFF));
  EXPECT_EQ(plain->secondaryBorder->padding, std::nullopt);
}

// Sends the key to the native window and not to a widget, so Qt picks the receiver by focus as it
// would for a real key. The top level must have been shown, or it may have no window handle yet.
void sendRawKey(QWidget *topLevel, Qt::Key key, bool autoRepeat = false) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(topLevel->windowHandle(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(topLevel->windowHandle(), &release);
}

// A shown, active host with an overlay, a page and a popover on a 40 by 20
// focusable trigger at (100, 50), its content 60 by 30.
struct PopoverScene {
  explicit PopoverScene(KestPopoverProps props = {.padding = EdgeInsets::all(4)})
      : host(test::lightTheme(), QSize(400, 300)) {
    new KestOverlay(&host);
    new KestMouseAreaSurface(&host);
    // Fills the host from its origin, so page and host coordinates agree, and counts the presses
    // that reach it.
    page = new Box({400, 300}, &host);
    page->setGeometry(0, 0, 400, 300);
    trigger = new Box({40, 20});
    trigger->setFocusPolicy(Qt::StrongFocus);
    popover = new KestPopover(
        &controller, trigger,
        [this] {
          // Set each time the popover calls the builder, so a test may read it only after opening.
          content = new Box({60, 30});
          return content;
        },
        std::move(props), page);
    popover->setGeometry(100, 50, 40, 20);
    host.show();
    QApplication::setActiveWindow(&host);
  }

  // Null while no panel is up, including after a closing animation has ended.
  QWidget *entry() const { return popover->portal()->entry(); }
  // The trigger's corner (100, 50) plus half of its 40 by 20 size.
  QPoint triggerCentre() const { return QPoint(120, 60); }

  // First member, so it is built before the host and destroyed after it.
  test::ManualClock clock;
  test::KitHost host;
  KestPopoverController controller;
  Box *page;
  Box *trigger;
  KestPopover *popover;
  Box *content = nullptr;
};

TEST(KestPopover, OpensBelowTheTriggerAnimatedAndFocused) {
  PopoverScene scene;
  EXPECT_FALSE(scene.popover->shown());
  EXPECT_EQ(scene.entry(), nullptr);

  scene.controller.show();
  // The clock has not moved since the call, so the entry, its visibility and the focus must all be
  // in place when show() returns.
  ASSERT_NE(scene.entry(), nullptr);
  EXPECT_TRUE(scene.popover->shown());
  EXPECT_TRUE(scene.entry()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), scene.popover->panel());
  EXPECT_EQ(scene.popover->animation()->duration(), 150ms);
  // The panel (content plus 4 of padding and the 1-wide border) 4 below.
  const QRect box = KestWidget::boxGeometry(scene.entry());
  // The trigger ends at 50 + 20 = 70, and the gap of 4 gives 74.
  EXPECT_EQ(box.top(), 74);
  // Twice the centre, to stay in whole numbers: the panel is 60 + 2 * 4 + 2 * 1 = 70 wide, so its
  // left is 85, and 2 * 85 + 70 = 240 = 2 * 120.
  EXPECT_EQ(box.left() * 2 + box.width(), 240); // centred under the trigger

  scene.clock.advance(150ms);
  EXPECT_EQ(scene.popover->animation()->status(), Status::completed);

  // The content's text and icons are in the popover foreground.
  const auto theme = KestTheme::of(scene.popover);
  const Color foreground = theme->colorScheme()->popoverForeground();
  const TextStyle style = KestDefaultTextStyle::of(scene.content);
  EXPECT_EQ(style.color, foreground);
  EXPECT_EQ(style.fontSize, theme->popoverTheme()->textStyle->fontSize);
  EXPECT_EQ(KestIconTheme::of(scene.content).color, foreground);
  EXPECT_EQ(scene.popover->decorator()->decoration()->shadows, kestMediumShadows());
}

TEST(KestPopover, EscapeClosesWithTheFocusInThePanelOrTheTrigger) {
  PopoverScene scene;
  scene.controller.show();
  scene.clock.advance(150ms);
  ASSERT_EQ(QApplication::focusWidget(), scene.popover->panel());
  sendRawKey(&scene.host, Qt::Key_Escape);
  // The controller closes at once, while the entry stays until the closing animation has run.
  EXPECT_FALSE(scene.controller.isOpen());
  scene.clock.advance(150ms);
  EXPECT_EQ(scene.entry(), nullptr);

  scene.controller.show();
  scene.clock.advance(150ms);
  // Takes the focus out of the panel, so this Escape has to be noticed from the trigger.
  scene.trigger->setFocus();
  sendRawKey(&scene.host, Qt::Key_Escape, true); // repeats count too
  EXPECT_FALSE(scene.controller.isOpen());
}

TEST(KestPopover, ATapOnTheTriggerClosesItOnlyOutsideTheGroup) {
  for (bool inGroup : {true, false}) {
    // The trigger is a plain box that never touches the controller, so a close here can only come
    // from the tap counting as outside.
    PopoverScene scene({.padding = EdgeInsets::all(4), .triggerInGroup = inGroup});
    scene.controller.show();
    scene.clock.advance(150ms);
    test::clickAt(&scene.host, scene.triggerCentre());
    EXPECT_EQ(scene.trigger->presses, 1);
    EXPECT_EQ(scene.controller.isOpen(), inGroup) << "trigger in group: " << inGroup;
  }
}

TEST(KestPopover, APressOnThePageWhereNoEntryLiesReachesThePage) {
  PopoverScene scene;
  scene.controller.show();
  scene.clock.advance(150ms);
  // Clear of both the trigger and the panel, which spans 85 to 155 across and 74 to 114 down.
  test::clickAt(&scene.host, QPoint(350, 250));
  EXPECT_EQ(scene.page->presses, 1);
  EXPECT_FALSE(scene.controller.isOpen()); // and it was a tap outside
  // A press in the panel stays in its group.
  scene.controller.show();
  scene.clock.advance(150ms);
  test::clickAt(&scene.host, KestWidget::boxGeometry(scene.entry()).center());
  EXPECT_TRUE(scene.controller.isOpen());
  EXPECT_EQ(scene.content->presses, 1);
}

TEST(KestPopover, ReopeningWhileGoingOutRestartsFromZeroInTheSameEntry) {
  PopoverScene scene;
  scene.controller.show();
  scene.clock.advance(150ms);
  // A QPointer turns null if the entry is deleted, so a new widget at the same address could not
  // pass for the old one.
  QPointer<QWidget> entry = scene.entry();
  scene.controller.hide();
  // Stops partway through the closing, so the value is still above 0 and the restart below is a
  // visible jump.
  scene.clock.advance(60ms);
  ASSERT_EQ(scene.popover->animation()->status(), Status::reverse);
  EXPECT_GT(scene.popover->animation()->value(), 0);

  scene.controller.show();
  EXPECT_EQ(scene.popover->animation()->value(), 0);
  EXPECT_EQ(scene.popover->animation()->status(), Status::forward);
  EXPECT_EQ(scene.entry(), entry.data());
  scene.clock.advance(150ms);
  EXPECT_EQ(scene.popover->animation()->status(), Status::completed);
  EXPECT_EQ(scene.entry(), entry.data());
}

TEST(KestPopover, AZeroReverseDurationRemovesThePanelAtOnce) {
  PopoverScene scene({.padding = EdgeInsets::all(4), .reverseDuration = Duration::zero()});
  scene.controller.show();
  scene.clock.advance(150ms);
  scene.controller.hide();
  // No clock step after hide(): with no reverse time, the removal must happen within the call.
  EXPECT_FALSE(scene.popover->shown());
  EXPECT_EQ(scene.entry(), nullptr);
}

TEST(KestPopover, TheFocusGoesBackToTheWidgetThatHadIt) {
  PopoverScene scene;
  scene.trigger->setFocus();
  scene.controller.show();
  ASSERT_EQ(QApplication::focusWidget(), scene.popover->panel());
  scene.controller.hide();
  // The focus returns as hide() is called, without waiting for the closing animation.
  EXPECT_EQ(QApplication::focusWidget(), scene.trigger);

  // Gone meanwhile: the focus is cleared, not moved to some other widget.
  auto *field = new Box({10, 10}, scene.page);
  field->setFocusPolicy(Qt::StrongFocus);
  // A child added to a visible parent stays hidden until shown, and a hidden widget cannot take
  // the focus right away.
  field->show();
  field->setFocus();
  scene.controller.show();
  scene.clock.advance(150ms);
  delete field;
  scene.controller.hide();
  scene.clock.advance(150ms);
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(KestPopover, ANewControllersStateAppliesAtOnce) {
  PopoverScene scene;
  scene.controller.show();
  scene.clock.advance(150ms);
  KestPopoverController closed;
  scene.popover->setController(&closed);
  EXPECT_EQ(scene.popover->animation()->status(), Status::reverse);
  scene.clock.advance(150ms);
  EXPECT_EQ(scene.entry(), nullptr);
  // The old controller is still open, so hiding it first makes both calls real changes that a
  // leftover connection would pass on.
  scene.controller.hide(); // the old one no longer drives it
  scene.controller.show();
  EXPECT_EQ(scene.entry(), nullptr);

  KestPopoverController open;
  open.show();
  scene.popover->setController(&open);
  EXPECT_TRUE(scene.popover->shown());
  // Detaches the popover from `open`, which is declared after the scene and so is destroyed before
  // it.
  scene.popover->setController(nullptr);
}

TEST(KestPopover, TheShadowIsPaintedOutsideThePanelsBox) {
  PopoverScene scene;
  scene.controller.show();
  scene.clock.advance(150ms);
  const QRect box = KestWidget::boxGeometry(scene.entry());
  // The entry widget is larger than the panel's box, since a widget cannot paint beyond its own
  // geometry.
  EXPECT_GT(scene.entry()->geometry().bottom(), box.bottom()); // room for the shadow
  const QImage image = scene.host.render();
  EXPECT_GT(test::probe(image, QPointF(box.center().x(), box.bottom() + 3)).alpha(), 0);
  // At 40 below the box the shadow has ended, and neither the page nor the host paints there.
  EXPECT_EQ(test::probe(image, QPointF(box.center().x(), box.bottom() + 40)).alpha(), 0);
}

} // namespace
} // namespace kest
