/*
 * Exercises how theme data travels through a widget tree: who is refreshed when it changes, how
 * lookup climbs through logical parents, and what happens when no theme is found. Further cases
 * run the animated theme against a manual clock and check the defaults a theme scope installs,
 * then the mapping of a scheme onto toolkit colours. Most cases place widgets under a test host
 * carrying a theme, replace its data through setData and look at what the widgets now find.
 */
#include "kest/src/i18n/localization_scope.h"
#include "kest/src/theme/theme.h"
#include "kest/src/theme/theme_scope.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/theme/theme_fixtures.h"
#include "tests/kest/src/utils/probe_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QFrame>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::ProbeWidget;

// Makes an equal theme in a separate object, with the colour scheme rebuilt as well, so equality
// has to look at contents. Fields not passed here take their defaults, so the copy equals only
// data that left them at their defaults too.
KestThemeData::Ptr copyOf(const KestThemeData::Ptr &data) {
  return KestThemeData::create({.colorScheme = KestColorScheme::create(data->colorScheme()->colors()),
                                .brightness = data->brightness(),
                                .radius = data->radius(),
                                .textTheme = data->textTheme()});
}

TEST(KestTheme, ListeningWidgetsRefreshForUnequalDataOnly) {
  test::KitHost host;
  KestThemeData::Ptr seen;
  // The callback looks the theme up at each refresh. A plain of() subscribes the widget to later
  // changes, while passing false reads the theme without subscribing.
  auto *listener = new ProbeWidget(&host, [&](ProbeWidget *w) { seen = KestTheme::of(w); });
  auto *reader = new ProbeWidget(&host, [](ProbeWidget *w) { KestTheme::of(w, false); });
  // Counts are taken after construction so that the first refreshes do not enter the comparisons
  // below.
  const int listened = listener->refreshes, read = reader->refreshes;

  host.theme()->setData(copyOf(test::lightTheme())); // equal, another object
  EXPECT_EQ(listener->refreshes, listened);
  host.theme()->setData(test::darkTheme());
  EXPECT_EQ(listener->refreshes, listened + 1);
  EXPECT_EQ(seen, test::darkTheme());
  EXPECT_EQ(reader->refreshes, read);
}

TEST(KestTheme, AnOverlayEntryReachesItsOpenersThemeAndTexts) {
  test::KitHost app(test::darkTheme());
  auto *scope = new KestLocalizationScope(&app);
  scope->setLocale(UiLocale(QStringLiteral("en")));
  // Without this check the last comparison could pass with null on both sides.
  ASSERT_TRUE(scope->localizations());
  auto *opener = new QWidget(&app);
  test::KitHost overlay(test::lightTheme());
  auto *entry = new QWidget(&overlay);
  auto *inside = new QWidget(entry);
  EXPECT_EQ(KestTheme::of(inside), test::lightTheme());

  // The entry still has the overlay host as its Qt parent, yet the logical parent goes first:
  // lookup climbs from inside to entry, then jumps to the opener and finds the dark theme there.
  setLogicalParent(entry, opener);
  EXPECT_EQ(KestTheme::of(inside), test::darkTheme());
  EXPECT_EQ(KestLocalizations::of(inside), scope->localizations());
}

TEST(KestTheme, GestureDetectorsFollowTheDatasHoverStrategies) {
  const auto tapToggles = test::lightTheme()->copyWith(
      {.hoverStrategies = KestHoverStrategies::tooltip()});
  test::KitHost app(tapToggles);
  auto *detector = new KestGestureDetector(new QWidget(&app));
  EXPECT_EQ(detector->effectiveHoverStrategies(), KestHoverStrategies::tooltip());

  // The detector exists already, so the new strategies must reach it through the data change, not
  // just at construction.
  app.theme()->setData(test::lightTheme());
  EXPECT_EQ(detector->effectiveHoverStrategies(), KestHoverStrategies::defaults());
}

TEST(KestTheme, OfWithoutAThemeThrowsNamingTheWidget) {
  QWidget lonely;
  lonely.setObjectName("lonely");
  // maybeOf answers null where of throws.
  EXPECT_EQ(KestTheme::maybeOf(&lonely), nullptr);
  // Catches by hand rather than with EXPECT_THROW because the text of the message is checked too.
  try {
    KestTheme::of(&lonely);
    // Without this line the test would pass when nothing is thrown.
    FAIL() << "of answered without a theme";
  } catch (const KestError &error) {
    const QStringList lines = QString::fromUtf8(error.what()).split('\n');
    // Must hold before the lines are indexed, the last one being number 6.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "        KestTheme.of() called with a context that does not contain a KestTheme.");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].endsWith("passed to KestTheme.of(). "));
    EXPECT_TRUE(lines[3].endsWith("(which introduces a KestTheme), "));
    EXPECT_EQ(lines[5], "");
    // The widget is named by its class and, after a hash sign, its object name.
    EXPECT_EQ(lines[6], "        The context used was: QWidget#lonely");
  }
}

// A Qt message handler is a plain function pointer and cannot capture, so the messages are
// gathered in a global.
QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtWarningMsg)
    gWarnings << message;
}

// A widget without a theme at a refresh warns only when it is painted still
// without one, once per class; one themed before its paint stays quiet.
TEST(KestTheme, WidgetsPaintedWithoutAThemeWarnOncePerClass) {
  // The list outlives a single run of the test, so it starts empty here.
  gWarnings.clear();
  const auto previous = qInstallMessageHandler(collectWarnings);
  QWidget a, b;
  a.setObjectName(QStringLiteral("lonely"));
  // A missing theme gives null here rather than an exception, and asking twice must not lead to
  // two warnings.
  EXPECT_EQ(KestTheme::forWidget(&a), nullptr);
  EXPECT_EQ(KestTheme::forWidget(&a), nullptr);
  EXPECT_EQ(KestTheme::forWidget(&b), nullptr);
  EXPECT_TRUE(gWarnings.isEmpty()) << "not shown yet";
  // grab() paints the widget without showing it on screen, and that paint is when the warning is
  // due. The first grab warns for QWidget; the second widget has the same class and adds nothing.
  a.grab();
  b.grab();
  EXPECT_EQ(gWarnings.size(), 1);

  // Built first, themed a moment later, then painted: no warning.
  test::KitHost host;
  // A QFrame, because QWidget has already used up its one warning and would stay quiet whatever
  // happened.
  auto *late = new QFrame;
  EXPECT_EQ(KestTheme::forWidget(late), nullptr);
  late->setParent(&host);
  late->show();
  host.grab();
  // Put back before the ASSERT below, which leaves the function on failure and would otherwise
  // keep the collecting handler installed.
  qInstallMessageHandler(previous);
  ASSERT_EQ(gWarnings.size(), 1);
  EXPECT_TRUE(gWarnings[0].contains("QWidget#lonely")) << gWarnings[0].toStdString();
  EXPECT_EQ(KestTheme::forWidget(late), test::lightTheme());
}

TEST(KestAnimatedTheme, TweensFromTheValueShown) {
  test::ManualClock clock;
  QWidget root;
  KestAnimatedTheme animated(&root, test::lightTheme());
  EXPECT_EQ(KestTheme::of(&root), test::lightTheme()); // the first data at once

  animated.setData(test::darkTheme());
  // Brightness cannot be blended, so it flips midway: still light at 90 ms, dark at 110 ms.
  clock.advance(90ms);
  EXPECT_EQ(KestTheme::of(&root)->brightness(), Brightness::light);
  clock.advance(20ms);
  EXPECT_EQ(KestTheme::of(&root)->brightness(), Brightness::dark);
  const Color shown = KestTheme::of(&root)->colorScheme()->background();
  // At 110 ms the colours are still on their way, although the brightness has already changed.
  EXPECT_NE(shown, test::darkTheme()->colorScheme()->background());

  // Back to light: the tween starts from the colour on screen, not from dark.
  animated.setData(test::lightTheme());
  clock.advance(1ms);
  const Color restarted = KestTheme::of(&root)->colorScheme()->background();
  // One millisecond into the new tween the red channel may differ from the colour last shown by no
  // more than 3.
  EXPECT_NEAR(restarted.red(), shown.red(), 3);
  clock.advance(200ms);
  // Once the tween is over, the theme found is the data object that was set, not a blended copy.
  EXPECT_EQ(KestTheme::of(&root), test::lightTheme());
}

TEST(KestThemeScope, InstallsTheThemeTextStyleAndIcons) {
  QWidget root;
  KestThemeScope scope(&root, test::darkTheme());
  auto *inside = new QWidget(&root);
  const auto foreground = test::darkTheme()->colorScheme()->foreground();
  EXPECT_EQ(KestTheme::of(inside), test::darkTheme());
  // The default text style is the theme's p with the scheme's foreground filled in as its colour.
  TextStyle expected = test::darkTheme()->textTheme()->p();
  expected.color = foreground;
  EXPECT_EQ(KestDefaultTextStyle::of(inside), expected);
  EXPECT_EQ(KestIconTheme::of(inside), (IconThemeData{16.0, foreground}));
  // The background also goes into the Qt palette, which child widgets inherit.
  EXPECT_EQ(inside->palette().color(QPalette::Window),
            QColor::fromRgba(test::darkTheme()->colorScheme()->background().value()));

  // Replacing the data on the scope must renew what it installed, not just the theme itself.
  scope.setData(test::lightTheme());
  EXPECT_EQ(KestIconTheme::of(inside).color, test::lightTheme()->colorScheme()->foreground());
}

TEST(KestMaterialThemeFrom, MapsEachSchemeRoleAndTheSeparator) {
  KestColorScheme::Colors colors;
  // Counting up gives each scheme colour a different opaque value, so a role mapped from the wrong
  // colour cannot match by chance.
  std::uint32_t next = 0xFF000001;
#define DISTINCT_COLOR(name) colors.name = Color(next++);
  KEST_COLOR_SCHEME_COLORS(DISTINCT_COLOR)
#undef DISTINCT_COLOR
  const auto data = KestThemeData::create({
      .colorScheme = KestColorScheme::create(colors),
      .brightness = Brightness::dark,
      .radius = BorderRadius::circular(8),
      .separatorTheme = KestSeparatorTheme::create({.color = Color(0xFF123456), .thickness = 3}),
  });
  const KestToolkitTheme toolkit = kestMaterialThemeFrom(*data);
  // Both sides pack alpha, red, green and blue into 32 bits, so the value passes over unchanged.
  const auto q = [](Color c) { return QColor::fromRgba(c.value()); };
  // Several roles share a source on purpose: Window and Base take the background, and the three
  // plain text roles take the foreground.
  const std::pair<QPalette::ColorRole, Color> roles[] = {
      {QPalette::Window, colors.background},        {QPalette::Base, colors.background},
      {QPalette::WindowText, colors.foreground},    {QPalette::Text, colors.foreground},
      {QPalette::ButtonText, colors.foreground},    {QPalette::Button, colors.secondary},
      {QPalette::Highlight, colors.selection},      {QPalette::BrightText, colors.destructive},
      {QPalette::PlaceholderText, colors.mutedForeground},
  };
  for (const auto &[role, color] : roles)
    EXPECT_EQ(toolkit.palette.color(role), q(color)) << role;
  EXPECT_EQ(toolkit.fontFamily, data->textTheme()->family());
  EXPECT_EQ(toolkit.brightness, Brightness::dark);
  // Colour and thickness of the divider come from the separator theme set above, not from the
  // scheme's border colour.
  EXPECT_EQ(toolkit.dividerColor, Color(0xFF123456));
  EXPECT_EQ(toolkit.dividerThickness, 3);
  // The icon size and the scrollbar measures below are set nowhere in the data above, so these are
  // the values used by default.
  EXPECT_EQ(toolkit.iconSize, 16);
  EXPECT_EQ(toolkit.iconColor, colors.foreground);
  EXPECT_EQ(toolkit.cursorColor, colors.primary);
  EXPECT_EQ(toolkit.scrollbarThumbColor, colors.border);
  EXPECT_EQ(toolkit.scrollbarThickness, 8);
  EXPECT_EQ(toolkit.scrollbarRadius, 999);
  EXPECT_EQ(toolkit.scrollbarCrossAxisMargin, 1);
  EXPECT_EQ(toolkit.scrollbarMainAxisMargin, 1);
}

} // namespace
} // namespace kest
