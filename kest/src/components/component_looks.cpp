/*
 * Turns a component's props and theme into one plain look struct with its defaults filled in, so
 * the widgets need not repeat the fallback order. In the badge, card, progress bar and spinner a
 * value set on the component wins over the theme's, and a fixed default or one from the colour
 * scheme or text theme comes last. The functions keep no state and take all they need as
 * arguments, so a look must be resolved again whenever its props or theme change. The corner test
 * works on geometry alone and tells whether a card's children could cross its rounded outline.
 */
#include "kest/src/components/component_looks.h"

#include "kest/src/utils/kest_widget.h"

#include <cmath>

namespace kest {

// The variant in `props` is not read here, so variants differ only through the theme passed in.
// The three colours have no last default and stay absent when neither source sets them.
KestBadgeLook resolveBadge(const KestBadgeProps &props, const KestBadgeTheme &theme) {
  KestBadgeLook look;
  look.shape = pick(theme.shape, ShapeBorder::stadium());
  look.foreground = props.foregroundColor ? props.foregroundColor : theme.foregroundColor;
  look.background = props.backgroundColor ? props.backgroundColor : theme.backgroundColor;
  look.hoverBackground =
      props.hoverBackgroundColor ? props.hoverBackgroundColor : theme.hoverBackgroundColor;
  look.padding = pick(theme.padding, EdgeInsets::zero());
  // Needs the foreground settled above: a present one replaces the style's own colour, an absent
  // one leaves that colour alone.
  look.textStyle = theme.textStyle.value_or(TextStyle{});
  if (look.foreground)
    look.textStyle.color = look.foreground;
  look.cursor = pick(theme.cursor, MouseCursor::defer);
  return look;
}

KestCardLook resolveCard(const KestCardProps &props, const KestCardTheme &theme,
                         const KestColorScheme &scheme, const KestTextTheme &textTheme) {
  KestCardLook look;
  look.titleGap = pick(theme.headerGap, 0.0);
  // Falls back to the title gap, so that must be set first: a header gap of 6 with no theme gap
  // makes both 6.
  look.columnGap = pick(theme.gap, look.titleGap);
  look.padding = pick(props.padding, theme.padding, EdgeInsets::zero());
  look.background = pick(props.backgroundColor, theme.backgroundColor, scheme.card());
  look.radius = pick(props.radius, theme.radius, BorderRadius::zero());
  // Borders are shared pointers, so null means unset here. The last branch makes a border, which
  // keeps the result fit to dereference for the decoration below.
  look.border = props.border     ? props.border
                : theme.border   ? theme.border
                                 : KestBorder::all({.color = scheme.border(), .width = 1});
  look.shadows = theme.shadows ? theme.shadows : makeShadows({});
  // Built from the background, border, radius and shadows as resolved above, so a change to any of
  // them must come before this line.
  look.decoration =
      KestShadowDecoration::box(look.background, look.border->toBorder(), look.radius, look.shadows);
  look.clip = pick(props.clipBehavior, Clip::antiAlias);
  look.rowMainAxisAlignment = pick(theme.rowMainAxisAlignment, MainAxisAlignment::spaceBetween);
  look.rowCrossAxisAlignment = pick(theme.rowCrossAxisAlignment, CrossAxisAlignment::start);
  look.rowMainAxisSize = pick(theme.rowMainAxisSize, MainAxisSize::min);
  look.columnMainAxisAlignment = pick(theme.columnMainAxisAlignment, MainAxisAlignment::start);
  look.columnCrossAxisAlignment = pick(theme.columnCrossAxisAlignment, CrossAxisAlignment::start);
  look.columnMainAxisSize = pick(theme.columnMainAxisSize, MainAxisSize::min);
  look.titleStyle = pick(props.titleStyle, theme.titleStyle, textTheme.h3());
  // Applied after the style is chosen, so the scheme's card foreground replaces a colour carried
  // by the props' or theme's title style.
  look.titleStyle.color = scheme.cardForeground();
  return look;
}

bool cardContentReachesCorners(const QSizeF &size, const EdgeInsets &padding,
                               const BorderRadius &radius, const std::vector<QRectF> &children) {
  const QRectF padded = QRectF(QPointF(0, 0), size)
                            .adjusted(padding.left, padding.top, -padding.right, -padding.bottom);
  // Empty rectangles are skipped. Any other child that sticks out of the padded box settles the
  // answer, whatever the radii are.
  for (const QRectF &child : children)
    if (!child.isEmpty() && !padded.contains(child))
      return true;
  // The outline is furthest inside the box's corner on the diagonal, at
  // r (1 - 1/sqrt 2) from either edge.
  const double inset = 1.0 - 1.0 / std::sqrt(2.0);
  const BorderRadius r = radius.resolve(TextDirection::ltr);
  const struct {
    Radius corner;
    double horizontal, vertical;
  } corners[] = {{r.topLeft, padding.left, padding.top},
                 {r.topRight, padding.right, padding.top},
                 {r.bottomLeft, padding.left, padding.bottom},
                 {r.bottomRight, padding.right, padding.bottom}};
  // One short side is enough. A radius of 12 gives a limit of about 3.51, so a padding of 3
  // reaches the corner and 4 does not; a square corner has a limit of 0, which zero padding still
  // meets.
  for (const auto &c : corners)
    if (c.horizontal < c.corner.x * inset || c.vertical < c.corner.y * inset)
      return true;
  return false;
}

KestAlertLook resolveAlert(const KestAlertTheme &theme, const KestColorScheme &scheme,
                           const KestTextTheme &textTheme, const BorderRadius &radius) {
  KestAlertLook look;
  const auto frame = KestDecoration::create({.border = KestBorder::all(
                                                 {.color = scheme.border(),
                                                  .padding = EdgeInsets::all(16),
                                                  .radius = radius})});
  // The frame is only the base: the theme's decoration is merged onto it.
  look.decoration = frame->merge(theme.decoration);
  look.iconPadding = pick(theme.iconPadding, EdgeInsets::zero());
  // Icon colour and size stay optional, leaving the fallback to whoever uses the look.
  look.iconColor = theme.iconColor;
  look.iconSize = theme.iconSize;
  look.titleStyle = textTheme.p()
                        .copyWith({.color = scheme.foreground(), .fontWeight = FontWeight::w500})
                        .merge(theme.titleStyle);
  look.descriptionStyle = theme.descriptionStyle.value_or(TextStyle{});
  look.gap = pick(theme.gap, 0.0);
  return look;
}

KestProgressLook resolveProgress(std::optional<double> height, const KestProgressTheme &theme,
                                 const KestColorScheme &scheme) {
  // The height of 4 applies only when both the caller and the theme leave it out.
  return {.track = pick(theme.backgroundColor, scheme.muted()),
          .indicator = pick(theme.foregroundColor, scheme.primary()),
          .radius = pick(theme.borderRadius, BorderRadius::zero()),
          .height = pick(height, theme.minHeight, 4.0)};
}

KestSpinnerLook resolveSpinner(const KestSpinnerProps &props, const KestSpinnerTheme &theme,
                               std::optional<Color> iconColor, const KestColorScheme &scheme) {
  KestSpinnerLook look;
  look.size = pick(props.size, theme.size, 16.0);
  // Must be settled before the track, which derives from it: a colour with alpha 0.5 gives a track
  // with alpha 0.1.
  look.color = pick(props.color, iconColor, scheme.primary());
  // A fifth of the colour's own alpha, so a transparent colour stays so.
  look.trackColor = look.color.washed(0.2);
  look.strokeWidth = pick(theme.strokeWidth, 2.0);
  look.duration = pick(theme.duration, Duration{});
  return look;
}

} // namespace kest
