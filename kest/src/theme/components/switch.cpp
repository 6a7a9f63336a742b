/*
 * Builds the switch theme for two variants that share the track and knob sizes below. The base
 * variant marks focus with a secondary border outside the track; the other starts from the base
 * theme and merges in its own decoration with a plain focused border.
 */
#include "kest/src/theme/components/switch.h"

#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestSwitchTheme, KEST_SWITCH_THEME_FIELDS)

namespace {

constexpr double kTrackHeight = 18.4;
// Used only to derive the margin: (18.4 - 16) / 2 = 1.2 on each side of the knob.
constexpr double kKnobSize = 16;

} // namespace

KestSwitchTheme::Ptr KestDefaultThemeVariant::switchTheme() const {
  // Computed in double, as the corners and the ring derive from them.
  const double r = kTrackHeight / 2;
  // One and a half times half the track height: 9.2 + 4.6 = 13.8. The focus ring adds its offset
  // of 3 to this, giving 16.8, so its curve stays parallel to the track's.
  const double corner = r + r / 2;
  return KestSwitchTheme::create({
      .thumbColor = colorScheme->background(),
      .uncheckedTrackColor = _isDark() ? _wash(colorScheme->input(), 0.8) : colorScheme->input(),
      .checkedTrackColor = colorScheme->primary(),
      .width = 32,
      .height = kTrackHeight,
      .margin = (kTrackHeight - kKnobSize) / 2,
      .duration = std::chrono::milliseconds(100),
      .decoration = KestDecoration::create({
          .border = KestBorder::all({.radius = BorderRadius::circular(corner), .width = 0}),
          .secondaryFocusedBorder = KestBorder::all(
              {.offset = 3, .radius = BorderRadius::circular(corner + 3), .width = 3}),
      }),
      .labelPadding = EdgeInsets::directional(8, 0, 0, 0),
  });
}

KestSwitchTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::switchTheme() const {
  const BorderRadius track = BorderRadius::circular(kTrackHeight);
  // The base method is called by its qualified name, since a plain switchTheme() here would call
  // this method again without end.
  return KestDefaultThemeVariant::switchTheme()->merge(KestSwitchTheme::create({
      .decoration = KestDecoration::create({
          .border = KestBorder::all({.padding = focusReserve(0), .radius = track, .width = 0}),
          .focusedBorder = KestBorder::all({.radius = track, .width = 2}),
      }),
  }));
}

} // namespace kest
