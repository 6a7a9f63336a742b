/*
 * Builds the default table theme, in which header, cell and footer text all start from the muted
 * text style with kRole14 applied.
 */
#include "kest/src/theme/components/table.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestTableTheme, KEST_TABLE_THEME_FIELDS)

TextStyle KestDefaultThemeVariant::_tableHeaderStyle() const {
  // Header and footer both take this style, so a change here alters the two together; only the
  // w500 weight is set on top of what the cells use.
  return kRole14.apply(textTheme->muted()).copyWith({.fontWeight = FontWeight::w500});
}

KestTableTheme::Ptr KestDefaultThemeVariant::tableTheme() const {
  return KestTableTheme::create({
      .diagonalDragBehavior = DiagonalDragBehavior::none,
      .dragStartBehavior = DragStartBehavior::down,
      .keyboardDismissBehavior = ScrollViewKeyboardDismissBehavior::manual,
      .alignment = alignment::centerLeft,
      .rowHeight = 48,
      .cellPadding = EdgeInsets::symmetric(8, 0),
      .headerTextStyle = _tableHeaderStyle(),
      .cellTextStyle = kRole14.apply(textTheme->muted()),
      .footerTextStyle = _tableHeaderStyle(),
  });
}

} // namespace kest
