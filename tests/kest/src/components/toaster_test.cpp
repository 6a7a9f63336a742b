/*
 * Plays toasts through the toaster and the toast stack under a hand-driven clock, and reads the
 * outcome from geometry, rendered pixels, animation state and the presses counted by the page
 * beneath. Showing a toast replaces the current one and starts a five second stay; leaving takes a
 * further 300 ms, after which the toast is removed and its host hidden. hide() returns a task that
 * finishes when its way out ends or is overtaken, so tests keep the task and await it after
 * something has ended it. Both scenes build the hover surface first and show the host before
 * placing the pointer.
 */
#include "kest/src/components/button.h"
#include "kest/src/components/toast_stack.h"
#include "kest/src/components/toaster.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"
#include "tests/support/await_task.h"

#include <QAccessible>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace kest {
namespace {

using namespace std::chrono_literals;
using Status = KestAnimationController::Status;
using tarnwick::test::awaitTask;

// The content under the toasts: the theme's background, counting presses.
class Page : public test::Box {
public:
  Page() : Box({100, 100}) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (auto theme = KestTheme::maybeOf(this, false))
      painter.fillRect(rect(), QColor::fromRgba(theme->colorScheme()->background().value()));
  }
};

// An empty description passes null instead of an empty text, which gives the title-only toast. The
// toast has no parent until the caller hands it on.
KestToast *makeToast(const QString &title, const QString &description = {},
                     KestToastVariant variant = KestToastVariant::primary) {
  return new KestToast(new KestText({.text = title}),
                       description.isEmpty() ? nullptr : new KestText({.text = description}),
                       variant);
}

// A shown host of `size` whose toaster fills it over a page.
struct ToasterScene {
  explicit ToasterScene(QSize size = QSize(1000, 400),
                        KestThemeData::Ptr theme = test::lightTheme())
      : host(std::move(theme), size) {
    new KestMouseAreaSurface(&host);
    page = new Page;
    toaster = new KestToaster(page, &host);
    // The toaster sits at the host's origin, so its coordinates and the host's are the same;
    // toastBox() counts on that.
    toaster->setGeometry(host.rect());
    // Qt enters a widget shown under the cursor: keep it off the host.
    QCursor::setPos(QPoint(-10000, -10000));
    host.show();
    pointer = std::make_unique<test::Pointer>(&host);
    pointer->moveTo({1, 1});
  }
  // The toast's box in the host's coordinates.
  QRect toastBox() const { return KestWidget::boxGeometry(toaster->toastHost()); }

  // Members are built in this order and destroyed in reverse: the clock comes before the widgets
  // and outlives them, and the pointer goes before its host.
  test::ManualClock clock;
  test::KitHost host;
  Page *page;
  KestToaster *toaster;
  std::unique_ptr<test::Pointer> pointer;
};

TEST(KestToasterEffects, SlideByTheToastsOwnSizeOrFadeInTheCentre) {
  const Size toast{420, 90};
  // Coming in, a top or bottom alignment slides vertically by the toast's 90, and a vertically
  // centred one slides in by its width of 420. Going out, left and right win instead. So
  // bottomRight enters from (0, 90) but leaves to (420, 0), while topCenter, with no side to go
  // to, leaves to (0, -90).
  struct Case {
    Alignment alignment;
    bool visible;
    Effect effect;
  } cases[] = {
      {alignment::bottomRight, true, Effect::move({0, 90}, {0, 0})},
      {alignment::bottomCenter, true, Effect::move({0, 90}, {0, 0})},
      {alignment::topLeft, true, Effect::move({0, -90}, {0, 0})},
      {alignment::centerRight, true, Effect::move({420, 0}, {0, 0})},
      {alignment::centerLeft, true, Effect::move({-420, 0}, {0, 0})},
      {alignment::bottomRight, false, Effect::move({0, 0}, {420, 0})},
      {alignment::centerRight, false, Effect::move({0, 0}, {420, 0})},
      {alignment::bottomLeft, false, Effect::move({0, 0}, {-420, 0})},
      {alignment::topCenter, false, Effect::move({0, 0}, {0, -90})},
      {alignment::bottomCenter, false, Effect::move({0, 0}, {0, 90})},
  };
  for (const Case &c : cases) {
    const EffectList effects = kestToasterEffects(c.alignment, c.visible, toast);
    ASSERT_EQ(effects->size(), 1u);
    EXPECT_EQ(effects->front(), c.effect) << c.alignment.x << "," << c.alignment.y << " "
                                          << c.visible;
  }
  // Neither of these slides: bottomEnd gets the same fade and scale as the centre.
  for (const Alignment &centre : {alignment::center, alignment::bottomEnd}) {
    EXPECT_EQ(*kestToasterEffects(centre, true, toast),
              (std::vector<Effect>{Effect::fade(0, 1), Effect::scale(0.95, 1)}));
    EXPECT_EQ(*kestToasterEffects(centre, false, toast),
              (std::vector<Effect>{Effect::fade(1, 0), Effect::scale(1, 0.95)}));
  }
}

TEST(KestToaster, ASecondToastReplacesTheFirstAtOnceAndRestartsTheFiveSeconds) {
  ToasterScene scene;
  // The guarded pointer turns null once the toast is deleted, so it can still be asked about after
  // the toaster has dropped it.
  QPointer<KestToast> first = makeToast("Removed from your applications");
  scene.toaster->show(first);
  EXPECT_EQ(scene.toaster->toast(), first.data());
  scene.clock.advance(4000ms);

  KestToast *second = makeToast("Added to your applications");
  scene.toaster->show(second);
  EXPECT_EQ(scene.toaster->toast(), second);
  EXPECT_EQ(scene.toaster->animation()->value(), 0); // the in effects replay
  EXPECT_TRUE(first.isNull() || first->isHidden());
  // deleteLater() takes effect only when its event is delivered; no event loop runs here, so it is
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  // The first toast's time would have ended at 5 s; a toast still up at 8.9 s shows that the
  // second show() called it off.
  scene.clock.advance(4900ms); // 8.9 s
  EXPECT_TRUE(scene.toaster->toastVisible());
  scene.clock.advance(100ms); // 9 s: the second toast's own 5 s
  // The toast counts as not visible from the start of its way out, but stays the current toast for
  // the 300 ms the way out lasts.
  EXPECT_FALSE(scene.toaster->toastVisible());
  EXPECT_EQ(scene.toaster->toast(), second);
  scene.clock.advance(300ms);
  test::ManualClock::flush();
  EXPECT_EQ(scene.toaster->toast(), nullptr);
  EXPECT_TRUE(scene.toaster->toastHost()->isHidden());
}

TEST(KestToaster, BottomRightSlidesUpFromBelowAndOutToTheRight) {
  ToasterScene scene;
  scene.toaster->show(makeToast("Migration failed", "The database is not running.",
                                KestToastVariant::destructive));
  const QRect box = scene.toastBox();
  // QRect::right() is the last pixel inside, so a margin of 16 gives 983 in a 1000 wide host, and
  // likewise 383 for the bottom of 400.
  EXPECT_EQ(box.right(), 1000 - 16 - 1);
  EXPECT_EQ(box.bottom(), 400 - 16 - 1);
  const Color fill = KestTheme::of(scene.toaster)->colorScheme()->destructive();
  auto filled = [&](QPointF p) { return test::closeTo(test::probe(scene.host.render(), p), fill); };
  const double x = box.center().x(), y = box.center().y(), h = box.height();

  // At the start the toast is its own height below its place.
  EXPECT_FALSE(filled({x, box.top() + h * 0.5}));
  scene.clock.advance(150ms);
  // Half way through, the toast is still low enough to miss the upper quarter of its place and
  // already high enough to cover the lower one: it has between 0.25 and 0.75 of its height to go.
  EXPECT_FALSE(filled({x, box.top() + h * 0.25}));
  EXPECT_TRUE(filled({x, box.top() + h * 0.75}));
  scene.clock.advance(150ms);
  EXPECT_TRUE(filled({x, box.top() + h * 0.25}));

  // hide() starts at once; the task is kept so that it can be awaited when the clock has run. The
  // probe at 20.5 falls in the left padding of 24, where it cannot hit text.
  QCoro::Task<void> leaving = scene.toaster->hide();
  EXPECT_TRUE(filled({box.left() + 20.5, y}));
  scene.clock.advance(150ms);
  EXPECT_FALSE(filled({box.left() + box.width() * 0.25, y}));
  EXPECT_TRUE(filled({box.left() + box.width() * 0.75, y}));
  scene.clock.advance(150ms);
  awaitTask(std::move(leaving));
  EXPECT_EQ(scene.toaster->toast(), nullptr);
}

TEST(KestToaster, ATopAlignmentKeepsTheMarginFromTheTop) {
  const auto base = test::lightTheme();
  const auto theme = base->copyWith({.primaryToastTheme = base->primaryToastTheme()->copyWith(
                                         {.alignment = alignment::topCenter})});
  ToasterScene scene(QSize(1000, 400), theme);
  scene.toaster->show(makeToast("Saved"));
  const QRect box = scene.toastBox();
  EXPECT_EQ(box.top(), 16);
  EXPECT_EQ(box.left() + box.width() / 2, 500);
}

TEST(KestToaster, NarrowWindowsGiveTheWidthLessTheMarginsWideOnes420) {
  // 700 - 2 * 16 = 668, while 1000 and 768 both give the fixed 420. The change of layout therefore
  // falls above 700 and at or below 768.
  for (auto [window, width] : {std::pair{700, 668}, std::pair{1000, 420}, std::pair{768, 420}}) {
    ToasterScene scene(QSize(window, 300));
    scene.toaster->show(makeToast("Saved", "Your settings were saved."));
    EXPECT_EQ(scene.toastBox().width(), width) << window;
    // Height for width: the padding and both lines.
    EXPECT_EQ(scene.toastBox().height(), scene.toaster->toast()->heightForWidth(width));
  }
}

TEST(KestToaster, ABreakpointChangeLaysTheToastOutAgainWithTheSameWidgets) {
  ToasterScene scene(QSize(1000, 300));
  KestToast *toast = makeToast("Saved", "Your settings were saved.");
  QWidget *title = toast->title();
  scene.toaster->show(toast);
  scene.host.resize(700, 300);
  // The toaster's geometry was set by hand, so it is set again after the host's resize.
  scene.toaster->setGeometry(scene.host.rect());
  EXPECT_EQ(scene.toastBox().width(), 668);
  EXPECT_EQ(toast->title(), title);
}

TEST(KestToaster, TheCloseControlShowsOnlyWhileHoveredAndItsPressAnimatesOut) {
  ToasterScene scene;
  scene.toaster->show(makeToast("Saved", "Your settings were saved."));
  scene.clock.advance(300ms);
  KestToast *toast = scene.toaster->toast();
  QWidget *close = toast->closeControl();
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(toast->hovered());
  EXPECT_TRUE(close->isHidden());

  const QRect box = scene.toastBox();
  scene.pointer->moveTo(box.center());
  EXPECT_TRUE(toast->hovered());
  EXPECT_TRUE(close->isVisible());
  // 8 from the top and from the end edge, 20 by 20.
  const QRect closeBox(close->mapTo(&scene.host, QPoint(0, 0)), close->size());
  // right() + 1 is the outer edge. With the box ending at 984, the control starts at 984 - 8 - 20
  // = 956.
  EXPECT_EQ(closeBox, QRect(box.right() + 1 - 8 - 20, box.top() + 8, 20, 20));
  EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));

  scene.pointer->moveTo({20, 20});
  EXPECT_FALSE(toast->hovered());
  EXPECT_TRUE(close->isHidden());
  test::clickAt(&scene.host, closeBox.center()); // hidden: the press goes elsewhere
  EXPECT_TRUE(scene.toaster->toastVisible());

  scene.pointer->moveTo(box.center());
  scene.pointer->click(closeBox.center());
  EXPECT_FALSE(scene.toaster->toastVisible());
  // The way out is a run of its own from 0 and not the way in reversed, so the status reads
  // forward.
  EXPECT_EQ(scene.toaster->animation()->status(), Status::forward);
  scene.clock.advance(300ms);
  test::ManualClock::flush();
  EXPECT_EQ(scene.toaster->toast(), nullptr);
}

TEST(KestToaster, APressBesideTheToastInItsMarginReachesTheContent) {
  ToasterScene scene;
  scene.toaster->show(makeToast("Saved"));
  scene.clock.advance(300ms);
  const QRect box = scene.toastBox();
  // 6 to the left is within the 16 margin, so the press must fall through to the page. The press
  // on the toast itself must not, so the count stays at 1.
  test::clickAt(&scene.host, {box.left() - 6, box.center().y()});
  EXPECT_EQ(scene.page->presses, 1);
  test::clickAt(&scene.host, box.center());
  EXPECT_EQ(scene.page->presses, 1);
}

TEST(KestToaster, HideWithoutAnimationClearsInTheSameCall) {
  ToasterScene scene;
  scene.toaster->show(makeToast("Saved"));
  QCoro::Task<void> hiding = scene.toaster->hide(false);
  // Checked before the task is awaited: the clearing happens inside the call.
  EXPECT_EQ(scene.toaster->toast(), nullptr);
  EXPECT_TRUE(scene.toaster->toastHost()->isHidden());
  awaitTask(std::move(hiding));
}

TEST(KestToaster, AnOvertakenHideEndsAtOnceAndLeavesTheNewerToast) {
  ToasterScene scene;
  scene.toaster->show(makeToast("First"));
  scene.clock.advance(300ms);
  QCoro::Task<void> leaving = scene.toaster->hide();
  scene.clock.advance(100ms);
  KestToast *second = makeToast("Second");
  scene.toaster->show(second);
  // The way out was interrupted at 100 of its 300 ms, so the task can end only because show()
  // overtook it.
  awaitTask(std::move(leaving));
  // Longer than the old way out had left, yet short of the second toast's 5 s: a stale hide would
  // clear it here.
  scene.clock.advance(400ms);
  EXPECT_EQ(scene.toaster->toast(), second);
  EXPECT_TRUE(scene.toaster->toastVisible());

  // A later hide restarts the way out; only it clears.
  QCoro::Task<void> early = scene.toaster->hide();
  scene.clock.advance(150ms);
  QCoro::Task<void> late = scene.toaster->hide();
  // The second hide starts over from 0 instead of going on from the middle, which ends the first
  // task without clearing the toast.
  EXPECT_EQ(scene.toaster->animation()->value(), 0);
  awaitTask(std::move(early));
  EXPECT_EQ(scene.toaster->toast(), second);
  scene.clock.advance(300ms);
  awaitTask(std::move(late));
  EXPECT_EQ(scene.toaster->toast(), nullptr);
}

TEST(KestToaster, AHideOutlivingItsToasterEnds) {
  auto scene = std::make_unique<ToasterScene>();
  scene->toaster->show(makeToast("Saved"));
  QCoro::Task<void> leaving = scene->toaster->hide();
  // The task is still running at this point and has to finish without its toaster. Deleting a
  // child also takes it off its parent, so the host does not delete it again.
  delete scene->toaster;
  awaitTask(std::move(leaving));
}

TEST(KestToaster, IsFoundFromBelowAndMissingOtherwise) {
  ToasterScene scene;
  EXPECT_EQ(KestToaster::maybeOf(scene.page), scene.toaster);
  EXPECT_EQ(KestToaster::of(scene.toaster), scene.toaster);
  // Declared after the scene, so it is destroyed first and takes itself off the host's children
  // before the host deletes them.
  test::Box outside({10, 10}, &scene.host);
  EXPECT_EQ(KestToaster::maybeOf(&outside), nullptr);
  EXPECT_THROW(KestToaster::of(&outside), KestError);
  try {
    KestToaster::of(&outside);
  } catch (const KestError &e) {
    EXPECT_NE(std::string(e.what()).find("KestToaster"), std::string::npos);
  }
}

TEST(KestToast, ItsCloseControlDoesNothingWithoutAToaster) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(1000, 300));
  new KestMouseAreaSurface(&host);
  auto *toast = makeToast("Alone");
  toast->setParent(&host);
  KestWidget::placeBox(toast, {100, 100, 420, 80});
  QCursor::setPos(QPoint(-10000, -10000));
  host.show();
  test::Pointer pointer(&host);
  pointer.moveTo({1, 1});
  pointer.moveTo({300, 140});
  ASSERT_TRUE(toast->closeControl()->isVisible());
  // geometry() is relative to the toast, so the toast's place in the host is added to get the
  // point to click.
  const QPoint close = toast->closeControl()->geometry().center() +
                       toast->mapTo(&host, QPoint(0, 0));
  pointer.click(close);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(KestToaster::maybeOf(toast), nullptr);
}

TEST(KestToast, IsANotificationNamedByItsTitle) {
  ToasterScene scene;
  scene.toaster->show(makeToast("Migration applied", "3 migrations ran."));
  QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(scene.toaster->toast());
  ASSERT_NE(announced, nullptr);
  EXPECT_EQ(announced->role(), QAccessible::Notification);
  EXPECT_EQ(announced->text(QAccessible::Name), QStringLiteral("Migration applied"));
  EXPECT_EQ(announced->text(QAccessible::Description), QStringLiteral("3 migrations ran."));
}

TEST(KestToast, TakesItsLookFromItsVariantsTheme) {
  const auto theme = test::lightTheme();
  const KestColorScheme &scheme = *theme->colorScheme();
  for (auto variant : {KestToastVariant::primary, KestToastVariant::destructive}) {
    const auto &toastTheme = theme->toastTheme(variant);
    // Right to left, the end is on the left, so the wide 32 padding is there; left to right it is
    // on the right, as (24, 24, 32, 24).
    const KestToastLook look = resolveToast(*toastTheme, *theme, variant, TextDirection::rtl);
    const bool destructive = variant == KestToastVariant::destructive;
    EXPECT_EQ(look.ink, destructive ? scheme.destructiveForeground() : scheme.foreground());
    EXPECT_EQ(look.padding, EdgeInsets::fromLTRB(32, 24, 24, 24));
    EXPECT_EQ(look.closePosition, KestPosition::directional(TextDirection::rtl));
    EXPECT_EQ(look.box->shadows, kestLargeShadows());
    EXPECT_EQ(look.titleStyle, *toastTheme->titleStyle);
  }
  // A radius of its own wins over the theme data's.
  const auto own = theme->primaryToastTheme()->copyWith({.radius = BorderRadius::circular(2)});
  const auto withRadius =
      resolveToast(*own, *theme, KestToastVariant::primary, TextDirection::ltr);
  const auto plain = resolveToast(*theme->primaryToastTheme(), *theme, KestToastVariant::primary,
                                  TextDirection::ltr);
  EXPECT_FALSE(withRadius.box->equals(*plain.box));
}

TEST(KestToastStackLayout, CollapsedExpandedAndBetween) {
  const std::vector<Size> toasts{{300, 40}, {300, 60}, {300, 50}};
  // At 0 the toasts take the last one's height, 50, and start 16 apart: 32 + 50 = 82. At 1 they
  // keep their own heights with 8 between: 40 + 8 = 48, 48 + 60 + 8 = 116, 116 + 50 = 166. At 0.5
  // the heights and the total are the means, such as (82 + 166) / 2 = 124, but the offsets are
  // not: the first is 0 at both ends and 21 here.
  struct Case {
    double t;
    std::vector<double> heights, offsets;
    double total;
  } cases[] = {
      {0, {50, 50, 50}, {0, 16, 32}, 82},
      {1, {40, 60, 50}, {0, 48, 116}, 166},
      {0.5, {45, 55, 50}, {21, 53, 74}, 124},
  };
  for (const Case &c : cases) {
    const KestToastStackLayout layout = kestToastStackLayout(toasts, 388, c.t, 16, 8);
    EXPECT_EQ(layout.heights, c.heights) << c.t;
    EXPECT_EQ(layout.offsets, c.offsets) << c.t;
    EXPECT_EQ(layout.size, (Size{388, c.total})) << c.t;
  }
  // No toasts give an empty size and not the width of 388; a toast wider than 388 widens the stack
  // to its own 500.
  EXPECT_EQ(kestToastStackLayout({}, 388, 1, 16, 8).size, Size{});
  EXPECT_EQ(kestToastStackLayout({{500, 10}}, 388, 0, 16, 8).size, (Size{500, 10}));
}

// A shown host whose toast stack fills it over a page.
struct StackScene {
  explicit StackScene(QSize size = QSize(1000, 400)) : host(test::lightTheme(), size) {
    new KestMouseAreaSurface(&host);
    page = new Page;
    stack = new KestToastStack(page, &host);
    stack->setGeometry(host.rect());
    host.show();
    pointer = std::make_unique<test::Pointer>(&host);
    pointer->moveTo({1, 1});
  }

  test::ManualClock clock;
  test::KitHost host;
  Page *page;
  KestToastStack *stack;
  std::unique_ptr<test::Pointer> pointer;
};

TEST(KestToastStack, WithNoToastsAPressInItsCornerReachesTheContent) {
  StackScene scene;
  // An empty layer must not be there to take presses; (990, 390) is in the corner it would occupy.
  EXPECT_TRUE(scene.stack->toastLayer()->isHidden());
  test::clickAt(&scene.host, {990, 390});
  EXPECT_EQ(scene.page->presses, 1);
}

TEST(KestToastStack, EnteringTwiceWithoutAnExitFlipsHoveredOnce) {
  StackScene scene;
  // A stand-in toast: nothing adds real ones yet.
  new test::Box({300, 40}, scene.stack->toastLayer()->child());
  test::ManualClock::flush();
  ASSERT_TRUE(scene.stack->toastLayer()->isVisible());
  const QRect layer = KestWidget::boxGeometry(scene.stack->toastLayer());
  EXPECT_EQ(layer, QRect(1000 - 420, 400 - 72, 420, 72)); // 40 and the padding, bottom right
  int flips = 0;
  QObject::connect(scene.stack, &KestToastStack::hoveredChanged, [&] { ++flips; });
  scene.pointer->moveTo(layer.center());
  // Still inside the layer: hovered is already true, so this move must not flip it again. Leaving,
  // further down, makes the second flip.
  scene.pointer->moveTo(layer.center() + QPoint(5, 0));
  EXPECT_TRUE(scene.stack->hovered());
  EXPECT_EQ(flips, 1);
  EXPECT_EQ(scene.stack->expansion()->status(), Status::forward);
  scene.clock.advance(300ms);
  EXPECT_EQ(scene.stack->expansion()->value(), 1);
  scene.pointer->moveTo({20, 20});
  EXPECT_FALSE(scene.stack->hovered());
  EXPECT_EQ(flips, 2);
}

TEST(KestToastStack, RecomputesTheSubtreeThemeOnlyForAnotherThemeObject) {
  StackScene scene;
  const KestThemeData::Ptr before = scene.stack->toastSubtreeTheme();
  KestWidget::refreshSubtree(scene.stack);
  EXPECT_EQ(scene.stack->toastSubtreeTheme(), before);
  // An equal theme in another object: the subtree theme is computed anew, so the pointers differ
  // while the contents compare equal.
  scene.host.theme()->setData(test::lightTheme()->copyWith({}));
  KestWidget::refreshSubtree(scene.stack);
  EXPECT_NE(scene.stack->toastSubtreeTheme(), before);
  EXPECT_TRUE(*scene.stack->toastSubtreeTheme() == *before);
}

TEST(KestToastStack, TheContentSeesStackedToastsWhileTheToastersOwnKeepTheFullTheme) {
  test::ManualClock clock;
  test::KitHost host(test::lightTheme(), QSize(1000, 400));
  auto *page = new Page;
  // The page is inside the stack and the stack inside the toaster. A toast under the page reads
  // the stack's subtree theme, with text size 13, padding 16 and no close control. The toaster's
  // own toasts are not below the stack, so they keep size 14, the wider padding and the control.
  auto *stack = new KestToastStack(page);
  auto *toaster = new KestToaster(stack, &host);
  toaster->setGeometry(host.rect());
  host.show();

  auto *below = makeToast("Below", "in the content");
  below->setParent(page);
  const KestToastLook &look = below->look();
  EXPECT_EQ(look.titleStyle.fontSize, 13);
  EXPECT_EQ(look.descriptionStyle.fontSize, 13);
  EXPECT_EQ(look.padding, EdgeInsets::all(16));
  EXPECT_EQ(below->closeControl(), nullptr);
  EXPECT_EQ(KestDefaultTextStyle::of(below->title()).fontSize, 13);

  toaster->show(makeToast("Own", "from the toaster"));
  const KestToastLook &own = toaster->toast()->look();
  EXPECT_EQ(own.titleStyle.fontSize, 14);
  EXPECT_EQ(own.padding, EdgeInsets::fromLTRB(24, 24, 32, 24));
  EXPECT_NE(toaster->toast()->closeControl(), nullptr);
}

TEST(KestToasterScreenshots, BothVariantsWithAndWithoutADescriptionHovered) {
  test::ManualClock clock;
  struct Shot {
    const char *name;
    KestToastVariant variant;
    QString description;
  } shots[] = {
      {"toast-primary", KestToastVariant::primary, QStringLiteral("Open it from your app menu like any other app.")},
      {"toast-primary-title", KestToastVariant::primary, {}},
      {"toast-destructive", KestToastVariant::destructive,
       QStringLiteral("The database is not running. Start the server first.")},
      {"toast-destructive-title", KestToastVariant::destructive, {}},
  };
  for (const Shot &shot : shots) {
    KestToaster *toaster = nullptr;
    test::screenshots(
        QString::fromLatin1(shot.name), QSize(800, 200),
        [&](test::KitHost &host) {
          new KestMouseAreaSurface(&host);
          toaster = new KestToaster(new Page, &host);
          toaster->setGeometry(host.rect());
        },
        [&](test::KitHost &host) {
          toaster->show(makeToast(shot.variant == KestToastVariant::primary
                                      ? QStringLiteral("Added to your applications")
                                      : QStringLiteral("Migration failed"),
                                  shot.description, shot.variant));
          // Ends the slide in, so the box is at rest before the pointer goes to its centre and
          // brings up the close control.
          clock.advance(300ms);
          test::Pointer pointer(&host);
          pointer.moveTo({1, 1});
          pointer.moveTo(KestWidget::boxGeometry(toaster->toastHost()).center());
        });
  }
}

} // namespace
} // namespace kest
