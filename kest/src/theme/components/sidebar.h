/*
 * Lists the styling values of a sidebar once, as rows of type, field name and tag, and turns that
 * list into a theme class. KEST_SIDEBAR_THEME_FIELDS takes a macro F and applies it to each row,
 * so whatever is generated per field follows the list and a new value needs one new row. The
 * values come in sets: three widths, three item heights and two parallel surface groups of
 * padding, radius and shadows. No default is given here, so numbers and colours come from whoever
 * creates the theme.
 */
#pragma once

#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A navigation sidebar: extents, colours, sections and items, the animation
// of its width and two surface styles.
#define KEST_SIDEBAR_THEME_FIELDS(F)                                                           \
  F(double, width, number)                                                                     \
  F(double, collapsedWidth, number)                                                            \
  F(double, wideWidth, number)                                                                 \
  F(Color, backgroundColor, colour)                                                            \
  F(Color, foregroundColor, colour)                                                            \
  F(Color, borderColor, colour)                                                                \
  F(Color, accentColor, colour)                                                                \
  F(Color, accentForegroundColor, colour)                                                      \
  F(Color, ringColor, colour)                                                                  \
  F(double, ringWidth, number)                                                                 \
  F(EdgeInsets, headerPadding, insets)                                                         \
  F(EdgeInsets, contentPadding, insets)                                                        \
  F(EdgeInsets, footerPadding, insets)                                                         \
  F(double, sectionGap, number)                                                                \
  F(double, itemSpacing, number)                                                               \
  F(double, labelHeight, number)                                                               \
  F(EdgeInsets, labelPadding, insets)                                                          \
  F(TextStyle, labelStyle, textStyle)                                                          \
  F(double, itemHeight, number)                                                                \
  F(double, compactItemHeight, number)                                                         \
  F(double, tallItemHeight, number)                                                            \
  F(EdgeInsets, itemPadding, insets)                                                           \
  F(double, itemGap, number)                                                                   \
  F(BorderRadius, itemRadius, radii)                                                           \
  F(TextStyle, itemTextStyle, textStyle)                                                       \
  F(TextStyle, compactItemTextStyle, textStyle)                                                \
  F(double, iconSize, number)                                                                  \
  F(EdgeInsets, nestedListPadding, insets)                                                     \
  F(EdgeInsets, nestedItemPadding, insets)                                                     \
  F(double, nestedItemHeight, number)                                                          \
  F(EdgeInsets, nestedActionPadding, insets)                                                   \
  F(TextStyle, nestedItemTextStyle, textStyle)                                                 \
  F(TextStyle, badgeTextStyle, textStyle)                                                      \
  F(Duration, animationDuration, duration)                                                     \
  F(Curve, animationCurve, step)                                                               \
  F(EdgeInsets, surfacePadding, insets)                                                        \
  F(BorderRadius, surfaceRadius, radii)                                                        \
  F(ShadowList, surfaceShadows, shadows)                                                       \
  F(EdgeInsets, alternateSurfacePadding, insets)                                               \
  F(BorderRadius, alternateSurfaceRadius, radii)                                               \
  F(ShadowList, alternateSurfaceShadows, shadows)
// The preprocessor splits macro arguments at bare commas, so a field type such as a template with
// two arguments needs an alias before it can stand in a row. Each row but the last ends in a
// backslash, and a // comment between rows would swallow the rows after it, because lines are
// joined before comments are removed. The tag is chosen per row: animationCurve is step here,
// while the skeleton theme gives its Curve the tag fixed. Normal and compact items have their own
// text styles; the tall item has a height but no style, and one iconSize covers the three heights.
KEST_THEME(KestSidebarTheme, KEST_SIDEBAR_THEME_FIELDS)

} // namespace kest
