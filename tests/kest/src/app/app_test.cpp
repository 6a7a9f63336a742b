/*
 * Checks the app root as a whole: which theme and locale it picks, how its background changes, how
 * a builder wraps its content, and what a dialog opened inside it finds above itself. Most tests
 * go through the AppTest fixture: makeApp() shows a fresh window, brightness.report() plays the
 * desktop, the manual clock moves animations on, and probe() reads single pixels of a rendering.
 * Time stands still unless a test advances the clock, so a colour read straight after a change
 * shows whether the change was immediate or animated. The theme and locale rules are plain
 * functions and are tested without a window.
 */
#include "tests/kest/src/app/app_fixture.h"

#include "kest/src/components/button.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/toast_stack.h"
#include "kest/src/components/toaster.h"
#include "kest/src/i18n/localizations_delegate.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QVBoxLayout>

using namespace kest;
using namespace kest::test;
using namespace std::chrono_literals;

namespace {

// A global because Qt's message handler is a plain function pointer and cannot carry captured
// state.
QStringList gThemeWarnings;
// Nothing is passed on to the previous handler, so while this one is installed other messages are
// swallowed, not printed.
void collectThemeWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtWarningMsg && message.contains(QStringLiteral("No KestTheme above")))
    gThemeWarnings << message;
}

// Toaster and toast stack under the app, a dialog and its buttons built
// before their route has a theme, a context menu's entries and a popover's
// content are all themed before they are painted: nothing warns. (First in
// the program: each class warns only once.)
TEST_F(AppTest, KitWidgetsThemedBeforeTheirFirstPaintDoNotWarn) {
  gThemeWarnings.clear();
  // Kept so that it can be put back before the expectation runs. The handler stays installed
  // through the painting, which is when a missing theme would be reported.
  const auto previous = qInstallMessageHandler(collectThemeWarnings);
  // The menu and the popover are built under a home that is in no app yet, so they start life with
  // no theme above them.
  auto *home = new QWidget;
  auto *menu = new KestContextMenu(new KestText({.text = QStringLiteral("Target")}),
                                   {[] { return new KestContextMenuItem({}, new KestText({.text = QStringLiteral("Copy")})); }},
                                   {}, home);
  auto *popoverController = new KestPopoverController(home);
  new KestPopover(popoverController, new KestText({.text = QStringLiteral("Trigger")}),
                  [] { return new KestButton({}, new KestText({.text = QStringLiteral("Inside")})); }, {}, home);
  // Both widgets sit in home without a layout and would otherwise share its top left corner.
  menu->move(0, 100);
  makeApp({.themeMode = ThemeMode::dark, .home = home});
  showKestDialog<int>(home, [](QWidget *) -> QWidget * {
    // The host handed to the builder is left unused: dialog, texts and button are all made without
    // a parent, the hardest case for finding a theme in time.
    auto *dialog = new KestDialog(KestDialogProps{});
    dialog->setTitle(new KestText({.text = QStringLiteral("Title")}));
    dialog->setChild(new KestText({.text = QStringLiteral("Body")}));
    dialog->setActions({new KestButton({}, new KestText({.text = QStringLiteral("OK")}))});
    return dialog;
  });
  menu->controller()->show();
  popoverController->show();
  // 400 ms outlasts the dialog's entry, and the rendering after it makes every visible part paint
  // at least once while warnings are still collected.
  clock.advance(400ms);
  render();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(gThemeWarnings.isEmpty()) << gThemeWarnings.join('\n').toStdString();
}

// Covers all six pairs of mode and desktop brightness. The fixed modes must give the same theme
// for both desktops, and only system may follow the desktop.
TEST(KestAppTheme, ThemeForFollowsTheModeAndTheDesktop) {
  const auto light = lightTheme();
  const auto dark = darkTheme();
  struct Case {
    ThemeMode mode;
    Brightness platform;
    KestThemeData::Ptr expected;
  } cases[] = {
      {ThemeMode::dark, Brightness::light, dark},   {ThemeMode::dark, Brightness::dark, dark},
      {ThemeMode::light, Brightness::dark, light},  {ThemeMode::light, Brightness::light, light},
      {ThemeMode::system, Brightness::dark, dark},  {ThemeMode::system, Brightness::light, light},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(toString(c.mode).toStdString() + (c.platform == Brightness::dark ? " dark" : " light"));
    EXPECT_EQ(themeFor(c.mode, c.platform, light, dark), c.expected);
  }
}

TEST(KestAppLocale, TheSupportedLocaleNearestTheSystem) {
  const UiLocale us(QStringLiteral("en"), std::nullopt, QStringLiteral("US"));
  const UiLocale gb(QStringLiteral("en"), std::nullopt, QStringLiteral("GB"));
  const UiLocale de(QStringLiteral("de"));
  // No language matches, so the only supported locale is the fallback.
  EXPECT_EQ(nearestSupportedLocale(de, {us}), us);
  // An exact match wins although another English locale stands before it in the list.
  EXPECT_EQ(nearestSupportedLocale(gb, {us, gb}), gb);
  // With no en-AU on offer, the shared language decides: en-US is taken although German comes
  // first.
  EXPECT_EQ(nearestSupportedLocale(UiLocale(QStringLiteral("en"), std::nullopt, QStringLiteral("AU")), {de, us}), us);
}

TEST_F(AppTest, ADesktopSwitchTweensTheBackgroundButTheFirstAnswerDoesNot) {
  // The desktop answers dark only after the app exists: shown at once.
  makeApp({.themeMode = ThemeMode::system}, QSize(800, 600), false);
  // Until the desktop has answered, system mode shows the light theme.
  EXPECT_EQ(probe(render(), {5, 5}), toQColor(lightTheme()->colorScheme()->background()));
  brightness.report(Brightness::dark);
  // The flush lets pending work run but moves no time, so a tween would still be at its light
  // start here.
  ManualClock::flush();
  EXPECT_EQ(probe(render(), {5, 5}), toQColor(darkTheme()->colorScheme()->background()));

  // A later switch runs over 200 ms.
  const QColor from = toQColor(darkTheme()->colorScheme()->background());
  const QColor to = toQColor(lightTheme()->colorScheme()->background());
  brightness.report(Brightness::light);
  // 100 of the 200 ms: each channel should be about midway between the two backgrounds, with 8
  // levels of slack.
  clock.advance(100ms);
  const QColor half = probe(render(), {5, 5});
  EXPECT_NEAR(half.red(), (from.red() + to.red()) / 2, 8);
  EXPECT_NEAR(half.green(), (from.green() + to.green()) / 2, 8);
  // 100 + 120 = 220 ms, just past the end of the tween, so the colour must now match exactly.
  clock.advance(120ms);
  EXPECT_EQ(probe(render(), {5, 5}), to);

  // A fixed mode ignores the desktop.
  app->setThemeMode(ThemeMode::dark);
  // The change of mode may animate too, so it is given time to finish before the desktop starts
  // switching.
  clock.advance(250ms);
  // The desktop already said light, so this is a repeat, followed by two real switches. They end
  // on light, which is why an app that still followed the desktop would fail the dark colour
  // expected below.
  brightness.report(Brightness::light);
  brightness.report(Brightness::dark);
  brightness.report(Brightness::light);
  clock.advance(250ms);
  EXPECT_EQ(probe(render(), {5, 5}), from);
}

TEST_F(AppTest, BackgroundIsTheSchemesUnlessGivenAndTransparentStaysSo) {
  makeApp({.themeMode = ThemeMode::light});
  EXPECT_EQ(probe(render(), {400, 300}), toQColor(lightTheme()->colorScheme()->background()));
  // The colour's bytes run alpha, red, green, blue. No time passes before the probe, so a given
  // background takes effect without a tween.
  app->setBackgroundColor(Color(0xFF112233));
  EXPECT_EQ(probe(render(), {400, 300}), QColor(0x11, 0x22, 0x33));
  // A colour with alpha 0 still counts as given and must not fall back to the scheme's background.
  app->setBackgroundColor(Color(0x00000000));
  // Rendered over black: nothing of the app is painted.
  EXPECT_EQ(probe(render(), {400, 300}), QColor(Qt::black));
}

TEST_F(AppTest, TheBuilderWrapsTheContentOnceAndANullAnswerKeepsIt) {
  int calls = 0;
  QWidget *given = nullptr;
  // The builder notes the child it was handed, so that the app's content can be compared with it
  // after the null answer.
  makeApp({.builder = [&](QWidget *, QWidget *child) -> QWidget * {
    ++calls;
    given = child;
    return nullptr;
  }});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(app->content(), given);
  // Toaster, then toast stack, then the navigator.
  auto *toaster = qobject_cast<KestToaster *>(given);
  ASSERT_NE(toaster, nullptr);
  auto *stack = qobject_cast<KestToastStack *>(toaster->child());
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->isAncestorOf(app->navigator()));

  QWidget *bar = nullptr;
  // A second makeApp() replaces the window and with it the first app, so the toaster and stack
  // found above must not be used from here on.
  makeApp({.builder = [&](QWidget *, QWidget *child) -> QWidget * {
    bar = new QWidget;
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 24, 0, 0);
    column->addWidget(child);
    return bar;
  }});
  EXPECT_EQ(app->content(), bar);
  EXPECT_TRUE(bar->isAncestorOf(app->navigator()));
  // The layout's top margin of 24 pushes the wrapped content down, which shows that the bar's own
  // layout places the navigator.
  EXPECT_EQ(app->navigator()->mapTo(window.get(), QPoint()), QPoint(0, 24));
}

TEST_F(AppTest, ADialogFindsTheKitTextsTheHoverSurfaceAndTheTheme) {
  QWidget *home = new QWidget;
  makeApp({.themeMode = ThemeMode::dark, .home = home, .title = QStringLiteral("Tarnwick")});
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
  ASSERT_NE(app->surface(), nullptr) << "made at the first Show";
  clock.advance(50ms); // the kit texts load in a later turn
  QWidget *page = nullptr;
  // The builder runs inside this call, so page is set as soon as it returns and the lookups below
  // can start from the dialog.
  showKestDialog<int>(home, [&](QWidget *) {
    auto *dialog = new KestDialog;
    dialog->setTitle(new KestText({.text = QStringLiteral("Hello")}));
    dialog->setChild(new QWidget);
    page = dialog;
    return dialog;
  });
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(KestMouseAreaSurface::maybeOf(page), app->surface());
  ASSERT_NE(KestToaster::maybeOf(page), nullptr);
  // The toaster lies above the navigator, so pages and dialogs share one, and its toasts outlive
  // any single route.
  EXPECT_TRUE(KestToaster::maybeOf(page)->isAncestorOf(app->navigator()));
  EXPECT_NE(KestMouseCursorProvider::maybeOf(page), nullptr);
  EXPECT_NE(KestLocalizations::of(page, false), nullptr);
  EXPECT_EQ(KestTheme::of(page)->brightness(), Brightness::dark);
  EXPECT_EQ(KestTheme::of(page)->colorScheme()->background(), darkTheme()->colorScheme()->background());
  EXPECT_EQ(KestOverlay::maybeOf(page)->root(), KestRoute::of(page)->host())
      << "a route's popovers go into its own overlay";
  // From the app's content, outside any route, the same lookup ends at the app's overlay and not
  // at a route's.
  EXPECT_EQ(KestOverlay::maybeOf(app->content()), app->overlay());
}

// A painter that draws the default text style draws the kit's font: the
// default carries the theme's family, resolved the way every kit text is.
TEST_F(AppTest, TheDefaultTextStyleIsInTheThemesFont) {
  QWidget *home = new QWidget;
  makeApp({.home = home});
  const TextStyle style = KestDefaultTextStyle::of(home);
  ASSERT_TRUE(style.fontFamily.has_value());
  EXPECT_EQ(toQFont(style).family(), resolveFontFamily(lightTheme()->textTheme()->family()));
  // Plain Qt code that only reads font() gets the theme's family as well, without asking for the
  // kit's default style.
  EXPECT_EQ(home->font().family(), resolveFontFamily(lightTheme()->textTheme()->family()));
}

TEST_F(AppTest, DestroyingTheRootSettlesAPendingDialog) {
  QWidget *home = new QWidget;
  makeApp({.home = home});
  auto answer = showKestDialog<int>(home, [](QWidget *) { return new KestDialog; });
  EXPECT_FALSE(answer.settled());
  // Deletes the window and the app in it while the dialog is still open. The fixture's app pointer
  // and home dangle from here; only answer may still be used.
  window.reset();
  ASSERT_TRUE(answer.settled());
  // Settled without a value, just as when the user closes the dialog without choosing, so a
  // waiting caller is not left hanging.
  EXPECT_EQ(answer.value(), std::nullopt);
}

} // namespace
