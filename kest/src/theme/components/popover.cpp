/*
 * Builds the default popover theme, including its effects, whose list is created once and kept for
 * the rest of the run.
 */
#include "kest/src/theme/components/popover.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestPopoverTheme, KEST_POPOVER_THEME_FIELDS)

using namespace std::chrono_literals;

namespace {

const EffectList &popoverEffects() {
  // The static is initialised on the first call and shared by later ones. Fade, scale and move
  // each last 150 ms, the same as reverseDuration below; keep them equal if both directions should
  // take the same time.
  static const EffectList effects = makeEffects({
      Effect::fade(0, 1).withDuration(150ms),
      Effect::scale(0.95, 1).withDuration(150ms),
      Effect::move({0, 2}, {0, 0}).withDuration(150ms),
  });
  return effects;
}

} // namespace

KestPopoverTheme::Ptr KestDefaultThemeVariant::popoverTheme() const {
  // kestMediumShadows goes to both the theme and its decoration, so a change of shadow has to be
  // made twice.
  return KestPopoverTheme::create({
      .effects = popoverEffects(),
      .shadows = kestMediumShadows(),
      .padding = EdgeInsets::all(10),
      .decoration = KestDecoration::create({
          .border = KestBorder::all(
              {.color = surfaceBorderColor(), .radius = popoverRadius(), .width = 1}),
          .color = colorScheme->popover(),
          .shadows = kestMediumShadows(),
      }),
      .anchor = KestAnchorAuto::below(),
      .reverseDuration = 150ms,
      .textStyle = kRole14.apply(textTheme->muted()),
  });
}

} // namespace kest
