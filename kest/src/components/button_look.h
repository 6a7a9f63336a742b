#pragma once

// What a button looks like for its props and theme, apart from the widget.
#include "kest/src/components/states_controller.h"
#include "kest/src/theme/components/button.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/gradient.h"
#include "kest/src/utils/hover_strategies.h"

#include <optional>

namespace kest {

// The value fields of a button; actions and children are set apart.
struct KestButtonProps {
  KestButtonVariant variant = KestButtonVariant::primary;
  std::optional<KestButtonSize> size;
  std::optional<double> iconSize;
  // An infinite width takes all the width offered.
  std::optional<double> width;
  std::optional<double> height;
  std::optional<EdgeInsets> padding;
  std::optional<Color> backgroundColor;
  std::optional<Color> hoverBackgroundColor;
  std::optional<Color> foregroundColor;
  std::optional<Color> hoverForegroundColor;
  std::optional<Color> pressedForegroundColor;
  // Merged over the theme's.
  KestDecoration::Ptr decoration;
  bool enabled = true;
  std::optional<double> gap;
  std::optional<TextStyle> textStyle;
  // The label fills the row; absent: the theme's.
  std::optional<bool> expands;

  bool operator==(const KestButtonProps &) const = default;
};

// The resolved look: every value the button paints or lays out with, and
// the part that follows the interaction states.
struct KestButtonLook {
  KestButtonSize size = KestButtonSize::regular;
  std::optional<Color> background;
  std::optional<Color> hoverBackground;
  std::optional<Color> pressedBackground;
  std::optional<Color> foreground;
  std::optional<Color> hoverForeground;
  std::optional<Color> pressedForeground;
  KestDecoration::Ptr decoration; // null only without a theme
  ShadowList shadows;
  std::optional<LinearGradient> gradient;
  double width = 0;  // 0: as wide as the content
  double height = 0; // 0: as high as the content
  double iconSize = 16;
  EdgeInsets padding;
  double gap = 0;
  std::optional<TextStyle> textStyle;
  std::optional<TextDecoration> textDecoration;
  std::optional<TextDecoration> hoverTextDecoration;
  std::optional<Duration> longPressDuration;
  KestHoverStrategies hoverStrategies = KestHoverStrategies::defaults();
  Duration pressAnimation{};
  Offset pressedOffset;
  MouseCursor cursor = MouseCursor::click;
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::center;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  std::optional<TextDirection> textDirection;
  bool expands = false;

  // The fill for the states: the pressed fill while pressed (when the theme
  // has one), else the hover fill while hovered, else the fill.
  std::optional<Color> backgroundFor(const KestStates &states) const;
  // The label and icon colour likewise.
  std::optional<Color> foregroundFor(const KestStates &states) const;
  // The label decoration: the hover one while hovered, else the plain one.
  std::optional<TextDecoration> textDecorationFor(const KestStates &states) const;
  // The label style: colour, decoration, its colour (the plain foreground)
  // and a solid line.
  TextStyle textStyleFor(const KestStates &states) const;
  // The decoration with the states' fill and the theme's shadows; null
  // without a theme.
  KestDecoration::Ptr decorationFor(const KestStates &states) const;
  // How far the content slides while pressed: only an active button with an
  // action slides.
  Offset slideFor(const KestStates &states, bool hasAction) const;
};

// The Part's table: own field, else the variant theme, else the size entry,
// else a fixed default. `sizes` is the theme data's size table and
// `hoverStrategies` its hover strategies; the variant theme's own table and
// strategies win over them when set.
KestButtonLook resolveButton(const KestButtonProps &props, const KestButtonTheme &theme,
                             const KestButtonSizesTheme &sizes,
                             const KestHoverStrategies &hoverStrategies);

} // namespace kest
