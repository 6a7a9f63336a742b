/*
 * Declares the breadcrumb's theme record, which covers two parts at once: the trail with its
 * separators, links and wrapping, and the drop-down menu with its own background, item style and
 * anchor. Both parts live in one record, so a variant sets them in a single create call.
 */
#pragma once

#include "kest/src/utils/position.h"
#include "kest/src/utils/text_style.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A breadcrumb trail with a drop-down for its collapsed entries.
#define KEST_BREADCRUMB_THEME_FIELDS(F)                                                        \
  F(double, separatorSize, number)                                                             \
  F(double, ellipsisSize, number)                                                              \
  F(double, spacing, number)                                                                   \
  F(TextStyle, linkTextStyle, textStyle)                                                       \
  F(TextStyle, itemTextStyle, textStyle)                                                       \
  F(Color, linkColor, colour)                                                                  \
  F(Color, linkHoverColor, colour)                                                             \
  F(WrapAlignment, wrapAlignment, step)                                                        \
  F(WrapCrossAlignment, wrapCrossAlignment, step)                                              \
  F(Color, menuBackgroundColor, colour)                                                        \
  F(EdgeInsets, menuPadding, insets)                                                           \
  F(TextStyle, menuItemTextStyle, textStyle)                                                   \
  F(EdgeInsets, menuItemPadding, insets)                                                       \
  F(KestAnchorAuto, menuAnchor, step)                                                          \
  F(double, menuItemGap, number)                                                               \
  F(Color, currentItemColor, colour)
// The anchor is held by value as a KestAnchorAuto, and its fallback position hangs inside it by
// shared pointer. It is tagged step, like the two wrap alignments, while sizes, colours, insets
// and text styles have kind words of their own. A new field needs the kind word that suits its
// type.
KEST_THEME(KestBreadcrumbTheme, KEST_BREADCRUMB_THEME_FIELDS)

} // namespace kest
