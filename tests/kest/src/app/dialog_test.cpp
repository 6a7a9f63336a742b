/*
 * Tests a dialog from opening to removal: how it closes, its layout on both sides of the narrow
 * limit, its animation, the blurred backdrop, accessibility and themes. A test opens a dialog in a
 * fresh app window, advances the manual clock past the entry, then reads widget geometry, rendered
 * pixels or the route's own counters. The result of a dialog arrives in answer as soon as it is
 * popped, before the exit has played. Blurs are computed on a thread pool in real time, so
 * advancing the clock does not finish them; tests that need the final backdrop call
 * finishBackdrop() or wait for it.
 */
#include "tests/kest/src/app/app_fixture.h"
#include "tests/support/test_support.h"

#include "kest/src/components/button.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/spinner.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/animate/animate.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QBackingStore>
#include <QDir>
#include <QSemaphore>

using namespace kest;
using namespace kest::test;
using namespace std::chrono_literals;

namespace {

// What makeDialog() puts into a dialog. The defaults suit most tests, which override single
// fields; an empty description leaves that part out altogether.
struct DialogParts {
  QString title = QStringLiteral("Delete project?");
  std::optional<QString> description = QStringLiteral("The folder stays on disk.");
  std::vector<QString> actions{QStringLiteral("Cancel"), QStringLiteral("Delete")};
  KestDialogVariant variant = KestDialogVariant::primary;
};

// Built under `context` (the route), where the theme is: a button made
// without a theme above it does not survive its first refresh.
KestDialog *makeDialog(QWidget *context, const DialogParts &parts) {
  auto *dialog = new KestDialog({.variant = parts.variant}, context);
  dialog->setTitle(new KestText({.text = parts.title}));
  // Without a description the part is never set, which is not the same as setting an empty text.
  if (parts.description)
    dialog->setDescription(new KestText({.text = *parts.description}));
  dialog->setChild(new KestText({.text = QStringLiteral("Body text")}));
  std::vector<QWidget *> actions;
  for (const QString &label : parts.actions) {
    auto *button = new KestButton({.variant = KestButtonVariant::outline},
                                  new KestText({.text = label}), dialog);
    // The label doubles as object name, which is how tests find an action: findChild("Cancel").
    // Labels within one dialog should therefore differ.
    button->setObjectName(label);
    actions.push_back(button);
  }
  dialog->setActions(actions);
  return dialog;
}

// Adds to the app fixture a way to open a standard dialog and to measure its parts in window
// coordinates.
class DialogTest : public AppTest {
protected:
  // Opens a dialog in a new app and returns once its entry is over. An empty blur leaves the
  // strength to the theme, while 0 turns blurring off, so the two are not interchangeable.
  KestDialog *open(QSize size, DialogParts parts = {}, bool dismissible = true,
                   std::optional<double> blur = {}) {
    // A new home each time, as the last one went with the window that makeApp() replaces. This is
    // what lets a test call open() repeatedly.
    home = new QWidget;
    makeApp({.themeMode = ThemeMode::light, .home = home}, size);
    // The builder stores the dialog in the fixture as a side effect, and it does so before
    // showKestDialog() returns.
    answer = showKestDialog<int>(
        home, [&](QWidget *context) { return dialog = makeDialog(context, parts); }, dismissible, blur);
    // The entry takes 300 ms with the stock theme, so after 400 ms the dialog is at rest at its
    // full size and opacity.
    clock.advance(400ms);
    return dialog;
  }
  // The widget's box (a kit widget's rect holds its ring too) in the window.
  QRect inWindow(QWidget *w) const {
    const auto *kit = qobject_cast<KestWidget *>(w);
    const QRect box = kit ? kit->box() : w->rect();
    // Window coordinates are what Pointer and probe() take, so rectangles from here can be clicked
    // and probed directly.
    return box.translated(w->mapTo(window.get(), QPoint()));
  }

  // Owned by the widget tree, not by the fixture: once makeApp() has built a new window, the
  // pointer to the old home is dead.
  QWidget *home = nullptr;
  // The dialog built last. It dangles once its exit has finished and its host is deleted.
  KestDialog *dialog = nullptr;
  // The outcome of the dialog whose return value was last stored here. Tests that drop that return
  // value leave an older answer in place.
  tarnwick::OneShot<std::optional<int>> answer;
};

TEST_F(DialogTest, ResultsComeWithThePopAndNothingFromTheCloseButton) {
  open({800, 600});
  KestNavigator::of(dialog)->pop(7);
  // No time has passed since the pop: the answer is there at once and does not wait for the exit.
  ASSERT_TRUE(answer.settled());
  EXPECT_EQ(answer.value(), std::optional<int>(7));
  clock.advance(400ms);

  open({800, 600});
  ASSERT_NE(dialog->closeButton(), nullptr);
  // Clicks through the window at the button's centre, so the button must also be reachable there
  // and not merely exist.
  Pointer(window.get()).click(inWindow(dialog->closeButton()).center());
  ASSERT_TRUE(answer.settled());
  EXPECT_EQ(answer.value(), std::nullopt);
}

TEST_F(DialogTest, BarrierAndEscapeOnlyCloseADismissibleDialog) {
  // The dialog that may not be dismissed also gets an Escape. The other has already been closed by
  // the click, so its Escape is tested below on a fresh dialog.
  for (bool dismissible : {false, true}) {
    SCOPED_TRACE(dismissible);
    open({800, 600}, {}, dismissible);
    Pointer pointer(window.get());
    // A point near the window's corner, well outside the panel, so the click lands on the barrier.
    pointer.click({10, 10});
    // One check for both cases: the click settles the answer exactly when the dialog is
    // dismissible.
    EXPECT_EQ(answer.settled(), dismissible);
    if (!dismissible) {
      Pointer::key(Qt::Key_Escape);
      EXPECT_FALSE(answer.settled());
    }
  }
  // Escape alone closes a dismissible one.
  open({800, 600});
  Pointer::key(Qt::Key_Escape);
  EXPECT_TRUE(answer.settled());
}

TEST_F(DialogTest, TheCloseButtonSits8FromTopAndEndInBothDirections) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
    // The direction belongs to the whole application. It is set before the dialog is built and put
    // back at the end of the pass, or later tests would run mirrored.
    QApplication::setLayoutDirection(direction);
    open({800, 600});
    const QRect panel = dialog->panel()->geometry();
    const QRect close = dialog->closeButton()->geometry();
    EXPECT_EQ(close.top(), 8);
    // QRect::right() is the last column inside, hence the extra 1. With a panel 512 wide and the
    // button at 484, right() is 503 and 512 - 503 - 1 = 8.
    if (direction == Qt::LeftToRight)
      EXPECT_EQ(panel.width() - close.right() - 1, 8);
    else
      EXPECT_EQ(close.left(), 8);
    EXPECT_EQ(close.size(), QSize(20, 20));
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  // The alert's theme has no close icon.
  open({800, 600}, {.variant = KestDialogVariant::alert});
  EXPECT_EQ(dialog->closeButton(), nullptr);
}

TEST_F(DialogTest, BelowSmTheTextsCentreAndTheActionsStackWidened) {
  struct Case {
    // 639 and 640 are the two sides of the limit: the wide layout starts at exactly 640.
    int width;
    bool narrow;
  } cases[] = {{639, true}, {640, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    open({c.width, 600});
    EXPECT_EQ(dialog->isNarrow(), c.narrow);
    auto *title = qobject_cast<KestText *>(dialog->title());
    EXPECT_EQ(title->props().textAlign, c.narrow ? TextAlign::center : TextAlign::start);
    QWidget *cancel = dialog->findChild<QWidget *>("Cancel");
    QWidget *remove = dialog->findChild<QWidget *>("Delete");
    const QRect a = inWindow(cancel), b = inWindow(remove);
    const QRect panel = inWindow(dialog->panel());
    if (c.narrow) {
      // Cancel is first in the list and Delete second, so stacking reverses them: the later action
      // comes out on top.
      EXPECT_GT(a.top(), b.bottom()) << "the first action is the lowest";
      // 32 is the panel's padding of 16 on each side.
      EXPECT_EQ(a.width(), panel.width() - 32) << "widened to the panel less its padding";
      // Square corners: the panel's fill reaches its very corner.
      EXPECT_EQ(probe(render(), panel.topLeft() + QPointF(0.5, 0.5)).alpha(), 255);
    } else {
      EXPECT_EQ(a.top(), b.top());
      EXPECT_LT(a.right(), b.left()) << "in reading order";
      // Both right() values are inclusive, so their difference is the padding itself and needs no
      // correction by 1.
      EXPECT_EQ(panel.right() - b.right(), 16) << "aligned to the end";
      // Half a pixel in from the corner is the centre of the panel's very first pixel, the one a
      // rounded corner leaves uncovered.
      const QColor corner = probe(render(), panel.topLeft() + QPointF(0.5, 0.5));
      EXPECT_NE(corner, toQColor(lightTheme()->colorScheme()->popover())) << "rounded";
    }
    // Widening and narrowing again moves the same widgets.
    window->resize(c.narrow ? 900 : 500, 600);
    // The fixture places the app by hand and not in a layout, so it does not follow its window and
    // has to be resized as well.
    app->resize(window->size());
    ManualClock::flush();
    EXPECT_EQ(dialog->isNarrow(), !c.narrow);
    // The same pointer as before the resize: the button was moved, not rebuilt, so focus or state
    // held in it is not lost with the layout change.
    EXPECT_EQ(dialog->findChild<QWidget *>("Cancel"), cancel);
  }
}

TEST_F(DialogTest, ThemesMayKeepWidthsAndCornersBelowSm) {
  home = new QWidget;
  // Only these two settings differ from the stock light theme, so a difference from the test above
  // comes from them.
  const auto theme = lightTheme()->copyWith({.primaryDialogTheme = KestDialogTheme::create(
                                                 {.expandActionsWhenTiny = false,
                                                  .removeBorderRadiusWhenTiny = false})});
  makeApp({.theme = theme, .themeMode = ThemeMode::light, .home = home}, {639, 600});
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  // The dialog still counts as narrow at 639. The theme changes what narrow means for widths and
  // corners, not when it applies.
  ASSERT_TRUE(dialog->isNarrow());
  const QRect panel = inWindow(dialog->panel());
  // The stock theme would make the button exactly this wide when narrow; here it keeps its natural
  // width.
  EXPECT_LT(inWindow(dialog->findChild<QWidget *>("Cancel")).width(), panel.width() - 32);
  // The corner pixel shows something other than the panel's fill, so the rounding survived.
  EXPECT_NE(probe(render(), panel.topLeft() + QPointF(0.5, 0.5)), toQColor(theme->colorScheme()->popover()));
}

TEST_F(DialogTest, WhatTheBuilderPutsBesideTheNavigatorStaysUsable) {
  int barPresses = 0;
  home = new QWidget;
  KestButton *bar = nullptr;
  makeApp({.themeMode = ThemeMode::light,
           .home = home,
           .builder = [&](QWidget *context, QWidget *child) -> QWidget * {
             auto *column = new KestFlex(Axis::vertical);
             column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
             bar = new KestButton({.variant = KestButtonVariant::ghost},
                                  new KestText({.text = QStringLiteral("File")}), context);
             bar->setOnPressed([&] { ++barPresses; });
             column->flexLayout()->addWidget(bar);
             // The navigator takes the height the bar leaves over. The dialog opens inside the
             // navigator, so its barrier ends where the bar begins.
             column->flexLayout()->addWidget(child, 1);
             return column;
           }});
  // Opened as not dismissible, so a click that wrongly reached the barrier would change nothing
  // and show up as a missing press.
  answer = showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); },
                               false);
  clock.advance(400ms);
  Pointer(window.get()).click(inWindow(bar).center());
  EXPECT_EQ(barPresses, 1);
  // Using the bar must not close the dialog either.
  EXPECT_FALSE(answer.settled());
}

TEST_F(DialogTest, TheBarrierTakesTheHoverFromMouseAreasBelow) {
  home = new QWidget;
  auto *area = new KestMouseArea(home);
  area->setChild(new QWidget);
  area->setGeometry(10, 10, 100, 100);
  bool inside = false;
  area->setOnEnter([&](const KestPointerEvent &) { inside = true; });
  area->setOnExit([&](const KestPointerEvent &) { inside = false; });
  makeApp({.themeMode = ThemeMode::light, .home = home});
  Pointer pointer(window.get());
  // Inside the area, which covers 10 to 109 in both directions. The enter seen here proves that
  // the area reacts while nothing lies over it.
  pointer.moveTo({50, 50});
  ASSERT_TRUE(inside);
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  // A move of one pixel stays within the area's own bounds, so an exit can only come from the
  // dialog that has opened over it.
  pointer.moveTo({51, 50});
  EXPECT_FALSE(inside) << "the barrier is over it";
}

TEST_F(DialogTest, TheBodyScrollsAndTheActionsStayInView) {
  DialogParts tall;
  // 21 characters 300 times make a text of 6300, far more than a window 300 high can show.
  tall.description = QString(QStringLiteral("A long line of text. ")).repeated(300);
  open({800, 300}, tall);
  const QRect panel = inWindow(dialog->panel());
  // Inside its window with a margin above and below, not edge to edge.
  EXPECT_GE(panel.top(), 24);
  // bottom() is the last row inside and the window's last row is 299, so a margin of 24 allows 275
  // at most.
  EXPECT_LE(panel.bottom(), 300 - 1 - 24);
  const QRect action = inWindow(dialog->findChild<QWidget *>("Delete"));
  // The actions stay within the panel however long the text is, because only the part above them
  // scrolls.
  EXPECT_LE(action.bottom(), panel.bottom());
  EXPECT_EQ(panel.width(), 512) << "the theme's maximum width";
  // The cut edge fades while there is more below, the top once scrolled.
  auto *scroll = dialog->findChild<KestScrollView *>();
  ASSERT_NE(scroll, nullptr);
  // The fade is a graphics effect on the scroll view. Putting another effect on that view would
  // replace it, as a widget holds just one.
  auto *fade = qobject_cast<KestOverflowFade *>(scroll->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->isEnabled());
  EXPECT_TRUE(fade->fadesBottom());
  EXPECT_FALSE(fade->fadesTop());
  // Jumps straight to the end, where there is content above and none below, so the two fades must
  // swap.
  scroll->setOffset(scroll->maxOffset());
  EXPECT_TRUE(fade->fadesTop());
  EXPECT_FALSE(fade->fadesBottom());
}

TEST_F(DialogTest, ADialogThatFitsHasNoFade) {
  open({800, 600});
  auto *scroll = dialog->findChild<KestScrollView *>();
  ASSERT_NE(scroll, nullptr);
  auto *fade = qobject_cast<KestOverflowFade *>(scroll->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  // The effect stays attached and is only switched off, so it can come on later if the content
  // outgrows the view.
  EXPECT_FALSE(fade->isEnabled());
}

TEST_F(DialogTest, FadesAndScalesInAndOutOverTheThemesDuration) {
  home = new QWidget;
  makeApp({.themeMode = ThemeMode::light, .home = home});
  // Does not go through open(), which would already have advanced the clock past the entry that is
  // measured here.
  answer = showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  // The cast relies on showKestDialog() pushing a KestDialogRoute. KestRoute::of() finds it from
  // the dialog inside it.
  auto *route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  EXPECT_EQ(route->transitionDuration(), 300ms);
  EXPECT_EQ(route->reverseTransitionDuration(), 300ms);
  // Half of the 300 ms: opacity is expected near 0.5, and a scale of 0.975 is midway between 0.95
  // and 1.
  clock.advance(150ms);
  const KestEffectState in = route->transition()->effect()->state();
  EXPECT_NEAR(in.opacity, 0.5, 0.07);
  EXPECT_NEAR(in.scaleX, 0.975, 0.005);
  // 150 + 200 = 350 ms, past the end, so no effect may remain on the dialog.
  clock.advance(200ms);
  EXPECT_TRUE(route->transition()->effect()->state().atRest());

  KestNavigator::of(dialog)->pop();
  // The exit runs the same way backwards, so its halfway point gives the same numbers as that of
  // the entry.
  clock.advance(150ms);
  const KestEffectState out = route->transition()->effect()->state();
  EXPECT_NEAR(out.opacity, 0.5, 0.07);
  EXPECT_NEAR(out.scaleX, 0.975, 0.005);
  // A QPointer turns null when its object is deleted, so the host can still be asked about after
  // it is gone.
  QPointer<QWidget> host = route->host();
  clock.advance(200ms);
  // Deferred deletions only run when the event loop handles them, so they are sent by hand before
  // the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(host.isNull()) << "the host goes after the exit";
}

// Counts the paint events a widget gets.
struct PaintCount : QObject {
  // The counter only watches and does not own the widget. Qt drops the filter by itself when the
  // counter is destroyed.
  explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject *, QEvent *event) override {
    // The comparison is added as 0 or 1, so other events pass without counting.
    paints += event->type() == QEvent::Paint;
    // Returning true would stop the event here and the widget would never paint.
    return false;
  }
  int paints = 0;
};

// The entry's frames draw one picture of the card, not the dialog again
// each frame, and its end shows the dialog as it is then, not the picture.
TEST_F(DialogTest, TheEntryDrawsOnePictureOfTheCardAndEndsOnTheDialogItself) {
  home = new QWidget;
  makeApp({.themeMode = ThemeMode::light, .home = home}, {800, 600});
  answer = showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  auto *route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  // Counting starts once the dialog is open, so only paints from here on matter for the limit
  // below.
  PaintCount painted(dialog);
  clock.advance(150ms);
  // Changed in the middle of the entry, so the picture already taken shows the old title and can
  // be told apart from the real dialog at the end.
  static_cast<KestText *>(dialog->title())->setText(QStringLiteral("Renamed project?"));
  clock.advance(100ms);
  EXPECT_EQ(route->transition()->pictures(), 1);
  // At 250 of 300 ms the entry is still running. A single paint is tolerated, but not one for each
  // frame.
  EXPECT_LE(painted.paints, 1) << "the dialog painted again in the entry's frames";
  // Brings the total to 350 ms, so the entry is over and the dialog itself should be on screen.
  clock.advance(100ms);
  ASSERT_TRUE(route->transition()->effect()->state().atRest());
  const QRect panel = inWindow(dialog->panel());
  // The backing store holds what the window last put on screen, while render() paints everything
  // anew. Comparing them reveals a stale picture that a fresh rendering would hide. The cast
  // requires a platform whose backing store paints into a QImage.
  const auto &shown = *static_cast<const QImage *>(window->backingStore()->paintDevice());
  EXPECT_LE(largestDifference(shown.copy(panel).convertToFormat(QImage::Format_RGB32),
                              render().copy(panel).convertToFormat(QImage::Format_RGB32)),
            2)
      << "the window still shows the entry's picture";
}

TEST_F(DialogTest, TheDefaultBlurSoftensASharpEdgeBelow) {
  // The first case leaves the blur to the theme, the second asks for none. Code below tests
  // whether blur holds a value, so the 0 counts as true.
  for (std::optional<double> blur : {std::optional<double>(), std::optional<double>(0)}) {
    SCOPED_TRACE(blur ? "sigma 0" : "theme's sigma");
    home = new QWidget;
    home->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    auto *left = new QWidget(home);
    left->setPalette(palette);
    left->setAutoFillBackground(true);
    // The strip covers columns 0 to 99 from top to bottom, which gives one sharp vertical edge
    // well left of the panel.
    left->setGeometry(0, 0, 100, 600);
    makeApp({.themeMode = ThemeMode::light, .home = home});
    showKestDialog<int>(home, [](QWidget *context) { return makeDialog(context, {}); }, true, blur);
    clock.advance(400ms);
    // Just right of the black edge: the blur spills black over it.
    const QColor beside = probe(render(), {100.5, 300});
    if (blur)
      EXPECT_GT(beside.lightness(), 200);
    else
      EXPECT_LT(beside.lightness(), 235);
  }
}

// The blurred backdrop follows a new state below (a status text changing,
// a widget shown) at most once an interval, and never an animation's frames.
TEST_F(DialogTest, TheBackdropFollowsANewStateBelowButNotAnAnimation) {
  home = new QWidget;
  auto *status = new KestText({.text = QStringLiteral("Fetching packages"),
                               .style = TextStyle{.fontSize = 40, .fontWeight = FontWeight::w700}},
                              home);
  // The status, the spinner and the later text all sit near the top left, clear of the centred
  // panel, so their areas show pure backdrop.
  status->setGeometry(20, 20, 700, 60);
  auto *spinner = new KestSpinner({.size = 24}, home);
  spinner->setGeometry(20, 120, 24, 24);
  auto *later = new KestText({.text = QStringLiteral("Ready")}, home);
  later->setGeometry(20, 200, 200, 30);
  // Hidden while the dialog opens, so that showing it later is a change of its own, separate from
  // a new text.
  later->hide();
  makeApp({.themeMode = ThemeMode::light, .home = home}, {800, 600});
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  auto *route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  // How many grabs the opening takes is not fixed here. Later checks count from this number on.
  const int opened = route->backdropGrabs();
  ASSERT_GE(opened, 1);

  // Seconds of the spinner turning repaint it, and grab nothing.
  const QImage turning = render();
  // 120 frames of 16 ms are 1.92 seconds of animation.
  for (int frame = 0; frame < 120; ++frame)
    clock.advance(16ms);
  EXPECT_EQ(route->backdropGrabs(), opened) << "an animation frame re-grabbed the backdrop";
  const QRect statusArea(20, 20, 400, 60);
  // The status area does not include the spinner, so it has to stay identical pixel by pixel.
  EXPECT_EQ(render().copy(statusArea), turning.copy(statusArea));

  // A new status text shows in the backdrop within the interval.
  status->setText(QStringLiteral("Your project has started"));
  // Taken after the text has changed but before any time passes, so the dialog still shows the
  // backdrop with the old status.
  const QImage before = render();
  // The extra 20 ms cover the step in which the grab is made, on top of the longest wait the
  // interval can cause.
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  EXPECT_EQ(route->backdropGrabs(), opened + 1);
  EXPECT_NE(render().copy(statusArea), before.copy(statusArea)) << "the backdrop still shows the old status";

  // Changes in quick succession: the first at once, the rest together once
  // the interval has passed since.
  const int settled = route->backdropGrabs();
  // This change is grabbed within the next 20 ms. The two that follow fall inside the interval
  // that starts with that grab and have to share the one after it.
  status->setText(QStringLiteral("Booting"));
  clock.advance(20ms);
  status->setText(QStringLiteral("Spinning up"));
  later->show();
  clock.advance(20ms);
  EXPECT_EQ(route->backdropGrabs(), settled + 1) << "changes within the interval were grabbed apart";
  const QRect laterArea(20, 200, 200, 30);
  // Rendered while the later changes still wait, as the picture that the second grab must differ
  // from.
  const QImage pending = render();
  clock.advance(KestDialogRoute::kRegrabInterval);
  // One more grab for two changes, the text and the shown widget.
  EXPECT_EQ(route->backdropGrabs(), settled + 2);
  EXPECT_NE(render().copy(laterArea), pending.copy(laterArea)) << "the widget shown below is missing";
  // Nothing more changed: no more grabs.
  clock.advance(2s);
  // Grabbing and repainting the backdrop must not count as a change below, or the dialog would
  // keep refreshing itself for as long as it is open.
  EXPECT_EQ(route->backdropGrabs(), settled + 2);
}

// The window as it shows without the dialog, blurred as the backdrop is.
QImage belowBlurred(QWidget &window, KestDialogRoute *route) {
  // Stands in for the expected picture: the window is painted without the dialog's host and
  // blurred with the sigma the route uses, so it can be compared with route->backdrop() directly.
  QWidget *host = route->host();
  host->hide();
  QImage below(window.size(), QImage::Format_RGB32);
  window.render(&below, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  // The host has to be shown again, as the dialog is still open and the test goes on using it.
  host->show();
  return blurredImage(below, route->blurSigma()).convertToFormat(QImage::Format_RGB32);
}

// A page with a dark block where the panel opens and a status above it.
struct BackdropPage {
  // The page has no parent yet. It is handed to makeApp() as home, and this struct never deletes
  // it.
  BackdropPage() : page(new QWidget) {
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::darkBlue);
    auto *block = new QWidget(page);
    block->setPalette(dark);
    block->setAutoFillBackground(true);
    // Spans 250 to 549 across and 200 to 399 down, so the centre of an 800 by 600 window, where
    // the panel opens, lies deep inside the dark block.
    block->setGeometry(250, 200, 300, 200);
    status = new KestText({.text = QStringLiteral("Fetching packages"),
                           .style = TextStyle{.fontSize = 40, .fontWeight = FontWeight::w700}},
                          page);
    status->setGeometry(20, 20, 700, 60);
  }
  // Valid only as long as the app that took it over, and the same goes for the status inside it.
  QWidget *page;
  KestText *status;
};

// The backdrop is the window below the dialog, taken from what it composed:
// under the panel too, and after a change that repainted only a part.
TEST_F(DialogTest, TheBackdropIsTheWindowBelowBlurred) {
  BackdropPage below;
  home = below.page;
  makeApp({.themeMode = ThemeMode::light, .home = home}, {800, 600});
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  auto *route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  // The grab has been made by now, but its blur may still be running on the pool. This completes
  // it, so the backdrop read next is the final one.
  route->finishBackdrop();
  ASSERT_FALSE(route->backdrop().isNull());
  // Up to 2 levels of difference are allowed, enough for rounding but not for a misplaced or
  // missing part.
  EXPECT_LE(largestDifference(route->backdrop(), belowBlurred(*window, route)), 2);
  // Qt's dark blue has a lightness of 64. A light panel caught in its own backdrop would put this
  // point far above 100.
  EXPECT_LT(probe(route->backdrop(), {400, 300}).lightness(), 100) << "the panel is in its own backdrop";

  below.status->setText(QStringLiteral("Ready"));
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  route->finishBackdrop();
  // Only the status was repainted, yet the whole backdrop is compared, so the parts that did not
  // change must still be right.
  EXPECT_LE(largestDifference(route->backdrop(), belowBlurred(*window, route)), 2);
}

// A window's pixels come with alpha on a desktop's display, all painted:
// the backdrop made of them is opaque to the edges, where the blur met
// nothing, in the window's colours. Pixels that let the desktop through
// stay so.
TEST_F(DialogTest, TheBackdropOfAWindowPaintedWholeIsOpaqueToItsEdges) {
  // The format has an alpha channel although every pixel is opaque, the same situation as a
  // window's pixels on such a display.
  QImage painted(120, 80, QImage::Format_ARGB32_Premultiplied);
  painted.fill(QColor(30, 60, 200));
  const QImage backdrop = KestDialogRoute::blurredBackdrop(painted, 4);
  EXPECT_FALSE(backdrop.hasAlphaChannel());
  // A corner, the last column, the last row and the middle. At the first three the blur reaches
  // beyond the image, where mixing in emptiness would darken the pixel or make it translucent.
  for (const QPoint at : {QPoint(0, 0), QPoint(119, 40), QPoint(60, 79), QPoint(60, 40)})
    EXPECT_LE(largestDifference(backdrop.copy(QRect(at, QSize(1, 1))), painted.copy(QRect(at, QSize(1, 1)))), 2)
        << "at " << at.x() << "," << at.y();
  QImage seeThrough = painted;
  // Writing to the copy detaches it, so painted keeps its pixels. A single transparent pixel is
  // enough for the result to keep its alpha channel.
  seeThrough.setPixelColor(0, 0, Qt::transparent);
  EXPECT_TRUE(KestDialogRoute::blurredBackdrop(seeThrough, 4).hasAlphaChannel());
}

// Once the dialog is in and its backdrop shows whole nothing below shows;
// before, as it leaves, or with no blur, what is below shows.
TEST_F(DialogTest, TheBackdropHidesWhatIsBelowOnlyWhileTheDialogIsIn) {
  for (std::optional<double> blur : {std::optional<double>(), std::optional<double>(0)}) {
    SCOPED_TRACE(blur ? "sigma 0" : "theme's sigma");
    home = new QWidget;
    makeApp({.themeMode = ThemeMode::light, .home = home});
    showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); }, true, blur);
    auto *route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
    // Read straight after opening with no time passed, when the entry has yet to run and the page
    // must still show through.
    EXPECT_FALSE(route->hidesBelow()) << "hidden before the dialog is in";
    clock.advance(400ms);
    route->finishBackdrop();
    // Blur is empty in the first case and holds 0 in the second, so this expects true with the
    // theme's blur and false without one.
    EXPECT_EQ(route->hidesBelow(), !blur);
    // The page finds the same navigator as the dialog, and pop() removes the route on top. The
    // route can still be asked afterwards because its exit has yet to play.
    KestNavigator::of(home)->pop();
    EXPECT_FALSE(route->hidesBelow()) << "hidden as the dialog leaves";
  }
}

// Holds the pool where the kit's blurs are made until it goes.
class PoolGate {
public:
  // Starts one blocking task for each thread the pool may have, so that a blur queued afterwards
  // cannot begin until open() is called.
  PoolGate() : _threads(KestDialogRoute::blurPool()->maxThreadCount()) {
    for (int i = 0; i < _threads; ++i)
      KestDialogRoute::blurPool()->start([this] {
        // Reports that a thread is taken, then blocks that thread until the gate opens.
        _started.release();
        _open.acquire();
      });
    // Waits in real time, up to 30 seconds, until all the tasks are running. Returning earlier
    // could leave a thread free for a blur.
    EXPECT_TRUE(_started.tryAcquire(_threads, 30'000)) << "the pool's threads did not start";
  }
  // Opens the gate even when a failed assertion leaves the test early; otherwise the shared pool
  // would stay blocked for the tests that follow.
  ~PoolGate() { open(); }
  // Sets the count to 0 as it releases, so a second call, such as the destructor's after an
  // explicit open(), releases nothing.
  void open() { _open.release(std::exchange(_threads, 0)); }

private:
  // Tasks still to be let go: the number of threads at first, 0 once the gate is open.
  int _threads;
  QSemaphore _started, _open;
};

// A blur that lands after a newer grab, or after the dialog began to close,
// never shows; one that lands after the dialog is gone goes nowhere.
TEST_F(DialogTest, ABlurOvertakenByANewerGrabOrThePopIsDropped) {
  BackdropPage below;
  home = below.page;
  makeApp({.themeMode = ThemeMode::light, .home = home}, {800, 600});
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  // A QPointer because the last part of the test checks that the route has really been deleted.
  QPointer<KestDialogRoute> route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  route->finishBackdrop();
  const QImage first = route->backdrop();
  const int grabs = route->backdropGrabs();

  // The gate closes before the text changes, so the blur for that change is queued behind it and
  // stays pending.
  auto gate = std::make_unique<PoolGate>();
  below.status->setText(QStringLiteral("Booting"));
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  // Makes sure that the grab was made and its blur is still waiting; without that the overtaking
  // below would not happen.
  ASSERT_TRUE(route->backdropPending());
  below.status->setText(QStringLiteral("Spinning up"));
  // The interval has passed again while the first blur is stuck, so its result is already out of
  // date when it lands.
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  gate->open();
  // The overtaken one lands and the newer one starts.
  ASSERT_TRUE(tarnwick::test::waitUntil([&] { return route->backdropGrabs() == grabs + 2; }));
  // Gives a wrongly accepted backdrop the time to fade in fully, so that the comparison would
  // notice it.
  clock.advance(KestDialogRoute::kBackdropFade);
  EXPECT_EQ(route->backdrop(), first) << "an overtaken blur was shown";
  route->finishBackdrop();
  // The newer blur, in contrast, must be taken, and it shows the latest text.
  EXPECT_LE(largestDifference(route->backdrop(), belowBlurred(*window, route)), 2);

  const QImage shown = route->backdrop();
  // The old gate is already open, so the new one can occupy the pool again before the old one is
  // destroyed.
  gate = std::make_unique<PoolGate>();
  below.status->setText(QStringLiteral("Ready"));
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  ASSERT_TRUE(route->backdropPending());
  KestNavigator::of(dialog)->pop();
  gate->open();
  // The blur comes to its end and is no longer pending, but the closing dialog keeps the backdrop
  // it had.
  ASSERT_TRUE(tarnwick::test::waitUntil([&] { return !route->backdropPending(); }));
  EXPECT_EQ(route->backdrop(), shown) << "a closing dialog took a blur";

  // Gone before its blur lands.
  showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  // The pointer has to be moved to the new dialog's route, as it still refers to the one that was
  // popped.
  route = static_cast<KestDialogRoute *>(KestRoute::of(dialog));
  gate = std::make_unique<PoolGate>();
  below.status->setText(QStringLiteral("Stopped"));
  clock.advance(KestDialogRoute::kRegrabInterval + 20ms);
  ASSERT_TRUE(route->backdropPending());
  KestNavigator::of(dialog)->pop();
  // Lets the exit finish while the blur is still held back, so that the route is gone before there
  // is a result to deliver.
  clock.advance(400ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(route.isNull());
  gate->open();
  // The blur now runs to its end with no route to receive it, and the flush delivers whatever it
  // left behind. No check follows: the test passes by getting through this.
  KestDialogRoute::blurPool()->waitForDone();
  ManualClock::flush();
}

TEST_F(DialogTest, AccessibleTreeNamesTheDialogItsButtonsAndTexts) {
  open({800, 600});
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(dialog);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  // The dialog has no name of its own set, so it takes the text of its title.
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Delete project?"));
  QAccessibleInterface *button = QAccessible::queryAccessibleInterface(dialog->findChild<QWidget *>("Delete"));
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Delete"));
  QAccessibleInterface *close = QAccessible::queryAccessibleInterface(dialog->closeButton());
  EXPECT_EQ(close->role(), QAccessible::Button);
  // The button shows only an icon, so this name is the only thing a screen reader can announce for
  // it.
  EXPECT_EQ(close->text(QAccessible::Name), QStringLiteral("Close"));
  QAccessibleInterface *title = QAccessible::queryAccessibleInterface(dialog->title());
  EXPECT_EQ(title->role(), QAccessible::StaticText);
  EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Delete project?"));
  // A caller's name wins.
  dialog->setAccessibleName(QStringLiteral("Confirm"));
  dialog->title()->setAccessibleName(QStringLiteral("Heading"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), QStringLiteral("Confirm"));
  // The interface fetched before the change gives the new name, so names are looked up at each
  // call and not stored.
  EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Heading"));
}

// The text styles the dialog lays over its parts, as its texts resolve them.
struct PartColours {
  Color title, description, body;
};
// Reads the colours from the texts themselves, after the dialog's styles have been merged into
// them. The dialog must have a title, a description and a body, as made by makeDialog().
PartColours partColours(KestDialog *dialog) {
  auto colourOf = [](QWidget *w) {
    auto *text = qobject_cast<KestText *>(w);
    // A part may be wrapped in another widget, in which case the first text inside it is used.
    if (!text)
      text = w->findChild<KestText *>();
    // A text without a colour gives 0, which fails the comparison in the test and does not throw.
    return text->resolvedStyle().color.value_or(Color(0));
  };
  auto *inner = dialog->title()->parentWidget();
  // The three texts are direct children of one parent, in the order title, description, body, so
  // description and body are at 1 and 2. Without a description index 2 would be out of range.
  const auto texts = inner->findChildren<KestText *>(QString(), Qt::FindDirectChildrenOnly);
  return {colourOf(dialog->title()), colourOf(texts.at(1)), colourOf(texts.at(2))};
}

TEST_F(DialogTest, TheDescriptionAndBodyAreMutedAndTheTitleIsForegroundInBothThemes) {
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    SCOPED_TRACE(mode == ThemeMode::dark ? "dark" : "light");
    home = new QWidget;
    makeApp({.themeMode = mode, .home = home}, {800, 600});
    showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
    clock.advance(400ms);
    const KestColorScheme &scheme = *(mode == ThemeMode::dark ? darkTheme() : lightTheme())->colorScheme();
    const PartColours colours = partColours(dialog);
    EXPECT_EQ(colours.title, scheme.foreground());
    EXPECT_EQ(colours.description, scheme.mutedForeground());
    EXPECT_EQ(colours.body, scheme.mutedForeground());
  }
}

// Texts given to a shown dialog, alone or inside a container, take the
// same styles as those it was built with.
TEST_F(DialogTest, PartsSetOnAShownDialogTakeTheirStyles) {
  open({800, 600});
  const KestColorScheme &scheme = *lightTheme()->colorScheme();
  // Taken from the theme and not written as a number, so the test keeps working when the theme's
  // title size changes.
  const double titleSize = lightTheme()->primaryDialogTheme()->titleStyle->fontSize.value();
  auto *title = new KestText({.text = QStringLiteral("Rename project")});
  dialog->setTitle(title);
  auto *box = new QWidget;
  // Nested in a plain widget and with an alignment of its own, so the style has to reach through
  // the container and leave the text's other settings alone.
  auto *described = new KestText({.text = QStringLiteral("Pick a new name."), .textAlign = TextAlign::end}, box);
  dialog->setDescription(box);
  auto *body = new KestText({.text = QStringLiteral("Later body")});
  dialog->setChild(body);
  // The new parts may get their styles in a later turn, so pending work has to run before they are
  // read.
  ManualClock::flush();
  EXPECT_EQ(title->resolvedStyle().color, scheme.foreground());
  EXPECT_EQ(title->resolvedStyle().fontSize, titleSize);
  EXPECT_EQ(described->resolvedStyle().color, scheme.mutedForeground());
  EXPECT_EQ(body->resolvedStyle().color, scheme.mutedForeground());
  // A text changed in place keeps the style.
  title->setText(QStringLiteral("Rename the project"));
  // No flush this time: changing the words must not drop the style even for a moment.
  EXPECT_EQ(title->resolvedStyle().fontSize, titleSize);
}

// The dialog follows the theme of the place it was opened from: the app's
// mode switching while it is open, or a theme laid over that place.
TEST_F(DialogTest, AnOpenDialogFollowsTheThemeOfWhereItWasOpened) {
  // Opened in one mode, switched to the other; the shot is named by the
  // mode in force.
  const QDir dir(screenshotDir() + QStringLiteral("/DialogTest"));
  // Creates the directory itself with any missing parents, as QImage::save() would not.
  dir.mkpath(QStringLiteral("."));
  for (ThemeMode to : {ThemeMode::dark, ThemeMode::light}) {
    const bool dark = to == ThemeMode::dark;
    SCOPED_TRACE(dark ? "to dark" : "to light");
    home = new QWidget;
    // Opens in the opposite of the mode under test, so the dialog has to change its theme while it
    // is open.
    makeApp({.themeMode = dark ? ThemeMode::light : ThemeMode::dark, .home = home}, {800, 600});
    showKestDialog<int>(home, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
    clock.advance(400ms);
    app->setThemeMode(to);
    // Enough for the app's 200 ms background tween and for the backdrop to be renewed after it.
    clock.advance(400ms);
    const KestColorScheme &scheme = *(dark ? darkTheme() : lightTheme())->colorScheme();
    EXPECT_EQ(KestTheme::of(dialog)->brightness(), dark ? Brightness::dark : Brightness::light);
    EXPECT_EQ(partColours(dialog).description, scheme.mutedForeground());
    const QImage shot = render();
    EXPECT_EQ(probe(shot, inWindow(dialog->panel()).center()), toQColor(scheme.popover()));
    // The blurred page behind is grabbed again in the new theme.
    EXPECT_NEAR(probe(shot, {100, 100}).lightness(), toQColor(scheme.background()).lightness(), 30);
    const QString name = dark ? QStringLiteral("switched-dark") : QStringLiteral("switched-light");
    shot.save(dir.filePath(name + QStringLiteral("@1x.png")));
    // Rendered again at double scale and not enlarged from the first picture, so the larger file
    // has real detail.
    renderWindow(*window, 2).save(dir.filePath(name + QStringLiteral("@2x.png")));
  }

  // A page that lays its own theme over the app's: the dialog opened there
  // keeps that theme and follows its changes.
  app->setThemeMode(ThemeMode::light);
  clock.advance(400ms);
  auto *themed = new QWidget(home);
  // Lays the dark theme over this one widget while the app stays light, so the two can be told
  // apart in the dialog.
  auto *local = new KestTheme(themed, darkTheme());
  showKestDialog<int>(themed, [&](QWidget *context) { return dialog = makeDialog(context, {}); });
  clock.advance(400ms);
  EXPECT_EQ(KestTheme::of(dialog)->brightness(), Brightness::dark);
  local->setData(lightTheme());
  // No flush or time in between: the change reaches the open dialog at once.
  EXPECT_EQ(KestTheme::of(dialog), lightTheme());
  EXPECT_EQ(partColours(dialog).description, lightTheme()->colorScheme()->mutedForeground());
  // Gone with its page, it leaves the dialog the last theme it had.
  delete themed;
  // Lets the work left by the deletion run, which is when a dialog still tied to the deleted theme
  // would show it.
  ManualClock::flush();
  EXPECT_EQ(KestTheme::of(dialog), lightTheme());
}

} // namespace
