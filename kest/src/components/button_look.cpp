/*
 * Settles a button's look in two steps. resolveButton runs first and folds the props, the variant
 * theme and one size entry into a KestButtonLook, where a colour or text style that no source sets
 * stays empty. The const methods then answer for a given set of interaction states from that
 * stored look alone, so a hover or press needs no second resolve. textStyleFor builds on
 * foregroundFor and textDecorationFor, and decorationFor on backgroundFor.
 */
#include "kest/src/components/button_look.h"

#include "kest/src/utils/kest_widget.h"

#include <chrono>

namespace kest {

using namespace std::chrono_literals;

KestButtonLook resolveButton(const KestButtonProps &props, const KestButtonTheme &theme,
                             const KestButtonSizesTheme &sizes,
                             const KestHoverStrategies &hoverStrategies) {
  KestButtonLook look;
  look.size = pick(props.size, theme.size, KestButtonSize::regular);
  const KestButtonSizesTheme &table = theme.sizesTheme ? *theme.sizesTheme : sizes;
  const KestButtonSizeTheme::Ptr &entryPtr = table.entry(look.size);
  // A size without an entry reads from one shared empty entry, so each pick below can look at
  // entry without a null check and falls on to its default.
  static const KestButtonSizeTheme::Ptr emptyEntry = KestButtonSizeTheme::create({});
  const KestButtonSizeTheme &entry = entryPtr ? *entryPtr : *emptyEntry;

  look.background = props.backgroundColor ? props.backgroundColor : theme.backgroundColor;
  look.hoverBackground =
      props.hoverBackgroundColor ? props.hoverBackgroundColor : theme.hoverBackgroundColor;
  look.pressedBackground = theme.pressedBackgroundColor;
  look.foreground = props.foregroundColor ? props.foregroundColor : theme.foregroundColor;
  look.hoverForeground =
      props.hoverForegroundColor ? props.hoverForegroundColor : theme.hoverForegroundColor;
  look.pressedForeground =
      props.pressedForegroundColor ? props.pressedForegroundColor : theme.pressedForegroundColor;

  // An empty decoration stands in for a missing one, so merge has an object to run on.
  const KestDecoration::Ptr base = theme.decoration ? theme.decoration : KestDecoration::create();
  look.decoration = base->merge(props.decoration);
  look.shadows = theme.shadows;
  look.gradient = theme.gradient;

  // With no width in props or theme and 80 in the size entry, the width is 80; with none of the
  // three set it is 0. Icon size and padding below skip the variant theme, and gap skips the size
  // entry.
  look.width = pick(props.width, theme.width, entry.width, 0.0);
  look.height = pick(props.height, theme.height, entry.height, 0.0);
  look.iconSize = pick(props.iconSize, entry.iconSize, 16.0);
  look.padding = pick(props.padding, entry.padding, EdgeInsets::zero());
  look.gap = pick(props.gap, theme.gap, 0.0);
  look.textStyle = props.textStyle ? props.textStyle : theme.textStyle;
  look.textDecoration = theme.textDecoration;
  look.hoverTextDecoration = theme.hoverTextDecoration;

  look.longPressDuration = theme.longPressDuration;
  look.hoverStrategies = theme.hoverStrategies ? *theme.hoverStrategies : hoverStrategies;
  look.pressAnimation = pick(theme.pressAnimationDuration, Duration(100ms));
  look.pressedOffset = pick(theme.pressedOffset, Offset{0, 1});
  // A disabled button defers even when the theme names a cursor.
  look.cursor = props.enabled ? pick(theme.cursor, MouseCursor::click) : MouseCursor::defer;
  look.mainAxisAlignment = pick(theme.mainAxisAlignment, MainAxisAlignment::center);
  look.crossAxisAlignment = pick(theme.crossAxisAlignment, CrossAxisAlignment::center);
  look.textDirection = theme.textDirection;
  look.expands = pick(props.expands, theme.expands, false);
  return look;
}

std::optional<Color> KestButtonLook::backgroundFor(const KestStates &states) const {
  // A pressed state without a pressed fill falls on to the hover check; a hovered state returns
  // the hover fill even when that is empty.
  if (states.contains(KestState::pressed) && pressedBackground)
    return pressedBackground;
  if (states.contains(KestState::hovered))
    return hoverBackground;
  return background;
}

std::optional<Color> KestButtonLook::foregroundFor(const KestStates &states) const {
  if (states.contains(KestState::pressed) && pressedForeground)
    return pressedForeground;
  if (states.contains(KestState::hovered))
    return hoverForeground;
  return foreground;
}

std::optional<TextDecoration> KestButtonLook::textDecorationFor(const KestStates &states) const {
  return states.contains(KestState::hovered) ? hoverTextDecoration : textDecoration;
}

TextStyle KestButtonLook::textStyleFor(const KestStates &states) const {
  TextStyle style = textStyle.value_or(TextStyle{});
  if (auto colour = foregroundFor(states))
    style.color = colour;
  // none() replaces a decoration set in textStyle itself, so a line shows only when the look's own
  // decoration fields ask for one.
  style.decoration = textDecorationFor(states).value_or(TextDecoration::none());
  // The plain foreground is used in every state, so the line keeps its colour while the label's
  // changes.
  if (foreground)
    style.decorationColor = foreground;
  style.decorationStyle = TextDecorationStyle::solid;
  return style;
}

KestDecoration::Ptr KestButtonLook::decorationFor(const KestStates &states) const {
  KestDecorationFields patch;
  // A gradient fills the box instead of the plain fill.
  if (!gradient)
    patch.color = backgroundFor(states);
  if (shadows)
    patch.shadows = shadows;
  // Without a theme there is no decoration, and nothing is painted.
  if (!decoration || (!patch.color && !patch.shadows))
    return decoration;
  return decoration->copyWith(patch);
}

Offset KestButtonLook::slideFor(const KestStates &states, bool hasAction) const {
  const bool active = !states.contains(KestState::disabled);
  if (!hasAction || !active || !states.contains(KestState::pressed))
    return {};
  return pressedOffset;
}

} // namespace kest
