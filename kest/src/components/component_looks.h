#pragma once

// What the badge, card, alert, progress bar and spinner look like for their
// props and themes, apart from the widgets.
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/alert.h"
#include "kest/src/theme/components/badge.h"
#include "kest/src/theme/components/card.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/spinner.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/utils/shadow.h"

#include <QMarginsF>
#include <QRectF>

#include <optional>
#include <vector>

namespace kest {

struct KestBadgeProps {
  KestBadgeVariant variant = KestBadgeVariant::primary;
  std::optional<Color> backgroundColor;
  std::optional<Color> hoverBackgroundColor;
  std::optional<Color> foregroundColor;
  bool operator==(const KestBadgeProps &) const = default;
};

struct KestBadgeLook {
  ShapeBorder shape = ShapeBorder::stadium();
  std::optional<Color> background;
  std::optional<Color> hoverBackground;
  std::optional<Color> foreground;
  EdgeInsets padding;
  TextStyle textStyle; // the theme's, in the foreground
  MouseCursor cursor = MouseCursor::defer;

  // The fill while hovered or not; absent paints none.
  std::optional<Color> fillFor(bool hovered) const { return hovered ? hoverBackground : background; }
};

KestBadgeLook resolveBadge(const KestBadgeProps &props, const KestBadgeTheme &theme);

// Whether a card keeps its content inside its rounded outline.
enum class Clip { none, antiAlias };

struct KestCardProps {
  std::optional<QString> title;
  std::optional<EdgeInsets> padding;
  std::optional<Color> backgroundColor;
  std::optional<BorderRadius> radius;
  KestBorder::Ptr border;
  std::optional<Clip> clipBehavior;
  std::optional<TextStyle> titleStyle;
  bool operator==(const KestCardProps &) const = default;
};

struct KestCardLook {
  EdgeInsets padding;
  Color background;
  BorderRadius radius;
  KestBorder::Ptr border; // never null
  ShadowList shadows;     // never null
  std::shared_ptr<const KestShadowDecoration> decoration; // null without a theme
  Clip clip = Clip::antiAlias;
  MainAxisAlignment rowMainAxisAlignment = MainAxisAlignment::spaceBetween;
  CrossAxisAlignment rowCrossAxisAlignment = CrossAxisAlignment::start;
  MainAxisSize rowMainAxisSize = MainAxisSize::min;
  MainAxisAlignment columnMainAxisAlignment = MainAxisAlignment::start;
  CrossAxisAlignment columnCrossAxisAlignment = CrossAxisAlignment::start;
  MainAxisSize columnMainAxisSize = MainAxisSize::min;
  TextStyle titleStyle;
  double titleGap = 0;
  double columnGap = 0;
};

KestCardLook resolveCard(const KestCardProps &props, const KestCardTheme &theme,
                         const KestColorScheme &scheme, const KestTextTheme &textTheme);

// Whether content placed at `children` (in the card's coordinates) can
// reach past a rounded corner of a `size` card: a corner's padding on
// either side is below r x (1 - 1/sqrt 2), where the outline is furthest
// inside the box's corner, or a child lies outside the padded box.
bool cardContentReachesCorners(const QSizeF &size, const EdgeInsets &padding,
                               const BorderRadius &radius, const std::vector<QRectF> &children);

struct KestAlertLook {
  KestDecoration::Ptr decoration;
  EdgeInsets iconPadding;
  std::optional<Color> iconColor;
  std::optional<double> iconSize;
  TextStyle titleStyle;
  TextStyle descriptionStyle;
  double gap = 0;
};

// `radius` is the theme data's base radius.
KestAlertLook resolveAlert(const KestAlertTheme &theme, const KestColorScheme &scheme,
                           const KestTextTheme &textTheme, const BorderRadius &radius);

struct KestProgressLook {
  Color track;
  Color indicator;
  BorderRadius radius;
  double height = 4;
};

// An absent height is the theme's minimum height.
KestProgressLook resolveProgress(std::optional<double> height, const KestProgressTheme &theme,
                                 const KestColorScheme &scheme);

struct KestSpinnerProps {
  std::optional<double> size;
  std::optional<Color> color;
  bool operator==(const KestSpinnerProps &) const = default;
};

struct KestSpinnerLook {
  double size = 16;
  Color color;
  Color trackColor;
  double strokeWidth = 2;
  Duration duration{};
};

// Own colour, else the ambient icon colour, else the scheme's primary; the
// track is that colour at a fifth of its alpha.
KestSpinnerLook resolveSpinner(const KestSpinnerProps &props, const KestSpinnerTheme &theme,
                               std::optional<Color> iconColor, const KestColorScheme &scheme);

} // namespace kest
