/*
 * Turns one table of light and dark colours into the kit's colour schemes, then joins a scheme
 * with shared card, text and tooltip themes into complete theme data. The landing theme takes the
 * same path with an altered copy of the dark scheme. Shared pieces are function-local statics,
 * built on first use and kept for the rest of the run. The named extra colours travel inside the
 * scheme, and the badges look them up again whenever they refresh, so they need no signal of their
 * own.
 */
#include "app/theme/app_theme.h"

#include "kest/src/components/badge.h"
#include "kest/src/theme/color_scheme/slate.h"
#include "kest/src/theme/radii.h"
#include "kest/src/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;

namespace {

// Maps a nominal weight onto the variable font's weight axis.
constexpr double kWeightAxisRatio = 1.0;

KestColorScheme::Ptr scheme(Brightness brightness) {
  const bool light = brightness == Brightness::light;
  // Takes the light value first and the dark one second, both as ARGB. The dark border and input
  // are translucent white (0x1A is 26 of 255, about 10%), so they tint whatever lies beneath them.
  auto c = [light](quint32 l, quint32 d) { return Color(light ? l : d); };
  const KestColorScheme::Colors colors{
      .background = c(0xFFFFFFFF, 0xFF020817),
      .foreground = c(0xFF020817, 0xFFF8FAFC),
      .card = c(0xFFFFFFFF, 0xFF020817),
      .cardForeground = c(0xFF020817, 0xFFF8FAFC),
      .popover = c(0xFFFFFFFF, 0xFF020817),
      .popoverForeground = c(0xFF020817, 0xFFF8FAFC),
      .primary = c(0xFF0F172A, 0xFFF8FAFC),
      .primaryForeground = c(0xFFF8FAFC, 0xFF0F172A),
      .secondary = c(0xFFF1F5F9, 0xFF1E293B),
      .secondaryForeground = c(0xFF0F172A, 0xFFF8FAFC),
      .muted = c(0xFFF1F5F9, 0xFF1E293B),
      .mutedForeground = c(0xFF64748B, 0xFF94A3B8),
      .accent = c(0xFFF1F5F9, 0xFF1E293B),
      .accentForeground = c(0xFF0F172A, 0xFFF8FAFC),
      .destructive = Color(0xFFEF4444),
      .destructiveForeground = Color(0xFFF8FAFC),
      .border = c(0xFFE2E8F0, 0x1AFFFFFF),
      .input = c(0xFFE2E8F0, 0x26FFFFFF),
      .ring = c(0xFF020817, 0xFFCBD5E1),
      .selection = c(0xFFB4D7FF, 0xFF355172),
  };
  // successColor() and warningColor() look these entries up by the same strings. A name changed on
  // one side only raises no error: the lookup falls back to the foreground colour.
  return KestSlateColorScheme::create(colors, {{QStringLiteral("success"), c(0xFF15803D, 0xFF86EFAC)},
                                               {QStringLiteral("warning"), c(0xFFB45309, 0xFFF59E0B)}})
      ->applyAccent();
}

const KestCardTheme::Ptr &cardTheme() {
  static const KestCardTheme::Ptr theme = KestCardTheme::create(
      {.padding = EdgeInsets::all(8), .radius = KestRadii{BorderRadius::circular(8)}.lg()});
  return theme;
}

const KestTextTheme::Ptr &textTheme() {
  static const KestTextTheme::Ptr theme = [] {
    const KestTextTheme::Ptr base = KestTextTheme::create();
    // Takes the style by value, so the base theme's own style stays as it was.
    auto heading = [](TextStyle s) {
      s.fontFamily = QStringLiteral("Inter");
      s.fontWeight = FontWeight::w900;
      return s;
    };
    // Keeps the style's own weight but passes it through correctedWeight(); a style without one
    // counts as 400 and leaves with that weight set explicitly.
    auto body = [](const TextStyle &s) {
      return s.merge(correctedWeight(s.fontWeight ? fontWeightValue(*s.fontWeight) : 400));
    };
    return base->copyWith({
        .h1Large = heading(base->h1Large()),
        .h1 = heading(base->h1()),
        .h2 = heading(base->h2()),
        .h3 = heading(base->h3()),
        .h4 = heading(base->h4()),
        .p = body(base->p()),
        .blockquote = body(base->blockquote()),
        .table = body(base->table()),
        .list = body(base->list()),
        .lead = body(base->lead()),
        .large = body(base->large()),
        .small = body(base->small()),
        .muted = body(base->muted()),
    });
  }();
  return theme;
}

// The brightness must suit the colours: the badges take their colour from the scheme but their
// opacity from the brightness.
KestThemeData::Ptr buildTheme(Brightness brightness, const KestColorScheme::Ptr &colors) {
  static const KestTooltipTheme::Ptr tooltip =
      KestTooltipTheme::create({.waitDuration = std::chrono::milliseconds(700)});
  return KestThemeData::create({.colorScheme = colors,
                                .brightness = brightness,
                                .radius = BorderRadius::circular(8),
                                .tooltipTheme = tooltip,
                                .textTheme = textTheme(),
                                .cardTheme = cardTheme()},
                               KestStyleTokens::lumo());
}

Color custom(const KestColorScheme &scheme, const QString &name) {
  return scheme.customColor(name).value_or(scheme.foreground());
}

// A badge that re-reads its wash from the theme in force at every refresh,
// so it follows the tween between light and dark.
class WashedBadge final : public KestBadge {
public:
  using Wash = Color (*)(const KestColorScheme &);
  // The base needs its props before _wash exists, so washed() is static and gets the constructor's
  // arguments.
  WashedBadge(const KestThemeData &theme, Wash wash, QWidget *child, QWidget *parent)
      : KestBadge(washed(theme, wash), child, parent), _wash(wash) {}

protected:
  void refresh() override {
    // With no theme found, the badge keeps the props it already has.
    if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
      Props next = washed(*theme, _wash);
      // This comparison ends the recursion: setProps() comes back here, finds equal props and
      // falls through to the base refresh.
      if (next != props()) {
        setProps(std::move(next)); // refreshes again, now unchanged
        return;
      }
    }
    KestBadge::refresh();
  }

private:
  static Props washed(const KestThemeData &theme, Wash wash) {
    const Color color = wash(*theme.colorScheme());
    const Color fill = color.withOpacity(theme.brightness() == Brightness::dark ? 0.2 : 0.1);
    // Hover uses the same fill, so the pointer does not change the badge.
    return {.variant = KestBadgeVariant::primary,
            .backgroundColor = fill,
            .hoverBackgroundColor = fill,
            .foregroundColor = color};
  }
  Wash _wash;
};

} // namespace

const KestColorScheme::Ptr &lightColorScheme() {
  static const KestColorScheme::Ptr s = scheme(Brightness::light);
  return s;
}

const KestColorScheme::Ptr &darkColorScheme() {
  static const KestColorScheme::Ptr s = scheme(Brightness::dark);
  return s;
}

KestThemeData::Ptr buildLightTheme() { return buildTheme(Brightness::light, lightColorScheme()); }
KestThemeData::Ptr buildDarkTheme() { return buildTheme(Brightness::dark, darkColorScheme()); }

const KestThemeData::Ptr &landingTheme() {
  static const KestThemeData::Ptr theme = [] {
    // Glass and line are white at about 12% and 18% (0x1F and 0x2E of 255), so the background
    // shows through. Colours not overridden below stay those of the dark scheme.
    const Color white(0xFFFFFFFF), blue(0xFF1973D6), glass(0x1FFFFFFF), line(0x2EFFFFFF);
    return buildTheme(Brightness::dark, darkColorScheme()->copyWith({
                                            .foreground = white,
                                            .card = glass,
                                            .cardForeground = white,
                                            .primary = blue,
                                            .primaryForeground = white,
                                            .muted = glass,
                                            .mutedForeground = Color(0xC7FFFFFF),
                                            .accent = glass,
                                            .accentForeground = white,
                                            .border = line,
                                            .input = line,
                                            .ring = blue,
                                        }));
  }();
  return theme;
}

TextStyle correctedWeight(int weight) {
  // 400 is the fixed point: it stays 400 whatever the ratio, and other weights move towards or
  // away from it.
  const double axis = (weight - 400) * kWeightAxisRatio + 400;
  // Rounds to the nearest hundred, halves upwards, and holds the result within 100 to 900: 450
  // gives step 5, 950 gives 10 and is cut to 9, and 0 is raised to 1.
  const int step = std::clamp(int(std::lround(axis / 100.0)), 1, 9);
  // FontWeight counts from zero, so 500 is step 5 and value 4.
  return TextStyle{.fontWeight = FontWeight(step - 1)};
}

TextStyle medium(const TextStyle &style) {
  static const TextStyle weight = correctedWeight(500);
  return style.merge(weight);
}

TextStyle semibold(const TextStyle &style) {
  static const TextStyle weight = correctedWeight(600);
  return style.merge(weight);
}

Color successColor(const KestColorScheme &scheme) { return custom(scheme, QStringLiteral("success")); }
Color warningColor(const KestColorScheme &scheme) { return custom(scheme, QStringLiteral("warning")); }

KestBadge *appSuccessBadge(const KestThemeData &theme, QWidget *child, QWidget *parent) {
  // Passes the function, not its present colour, so the badge can ask again under another theme.
  return new WashedBadge(theme, &successColor, child, parent);
}

KestBadge *appWarningBadge(const KestThemeData &theme, QWidget *child, QWidget *parent) {
  return new WashedBadge(theme, &warningColor, child, parent);
}

// Sets the colour alone; the line's width and placement come from BorderSide's defaults.
BorderSide paneBorderSide(Color color) { return BorderSide{.color = color}; }

BorderRadius concentricRadius(const BorderRadius &radius) {
  // Reads only the top left corner's x and gives all four corners the result: 8 becomes 16, and a
  // square corner becomes 8.
  return BorderRadius::circular(radius.topLeft.x + 8);
}

} // namespace tarnwick
