/*
 * Builds the defaults of the primary and the alert dialog. Both start from one helper that returns
 * a plain set of fields by value, so each can alter its own copy before turning it into a theme.
 * The open and close animations are built once and reused by both dialogs.
 */
#include "kest/src/theme/components/dialog.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestDialogTheme, KEST_DIALOG_THEME_FIELDS)

namespace {

const EffectList &dialogAnimateIn() {
  // Opening fades from 0 to 1 while scaling from 0.95 to 1. The closing list runs the same two
  // ranges backwards, so a change to one needs the matching change in the other.
  static const EffectList effects = makeEffects({Effect::fade(0, 1), Effect::scale(0.95, 1)});
  return effects;
}

const EffectList &dialogAnimateOut() {
  static const EffectList effects = makeEffects({Effect::fade(1, 0), Effect::scale(1, 0.95)});
  return effects;
}

// Both dialogs share everything but the close button and the actions gap.
KestDialogThemeFields dialogFields(const KestDefaultThemeVariant &v) {
  return {
      .radius = v.dialogRadius(),
      .backgroundColor = v.colorScheme->popover(),
      .expandActionsWhenTiny = true,
      .padding = EdgeInsets::all(16),
      .gap = 8,
      .animateIn = dialogAnimateIn(),
      .animateOut = dialogAnimateOut(),
      .constraints = BoxConstraints{.maxWidth = 512},
      .border = BoxBorder::all(BorderSide{.color = v.dialogBorderColor(), .width = 1}),
      .shadows = kestLargeShadows(),
      .removeBorderRadiusWhenTiny = true,
      .titleStyle = kTitleRole.apply(v.textTheme->large()),
      .descriptionStyle = kRole14.apply(v.textTheme->muted()),
      .alignment = alignment::center,
      .mainAxisAlignment = MainAxisAlignment::start,
      .crossAxisAlignment = CrossAxisAlignment::start,
      .barrierColor = Color(0x1A000000),
      .barrierBlurSigma = 2,
  };
}

} // namespace

KestDialogTheme::Ptr KestDefaultThemeVariant::primaryDialogTheme() const {
  // Only the primary dialog gets a close icon and an actions gap. They are plain assignments after
  // the shared fields are filled, so their order is free, unlike that of the designators above.
  KestDialogThemeFields fields = dialogFields(*this);
  fields.closeIconData = kKestCloseIcon;
  fields.actionsGap = 8;
  return KestDialogTheme::create(std::move(fields));
}

// Leaves closeIconData and actionsGap unset, so this default names no close icon.
KestDialogTheme::Ptr KestDefaultThemeVariant::alertDialogTheme() const {
  return KestDialogTheme::create(dialogFields(*this));
}

} // namespace kest
