#pragma once

// The enumerations by which the kit's components pick a theme-data slot or
// an entry of a theme.
#include "core/util/enum.h"

namespace kest {

#define KEST_BUTTON_VARIANT(V) V(primary) V(destructive) V(outline) V(secondary) V(ghost) V(link)
TARNWICK_ENUM(KestButtonVariant, KEST_BUTTON_VARIANT)

// A button takes the size entry of the same name; `icon` is the square size
// of icon-only buttons.
#define KEST_BUTTON_SIZE(V) V(regular) V(sm) V(lg) V(icon)
TARNWICK_ENUM(KestButtonSize, KEST_BUTTON_SIZE)

#define KEST_BADGE_VARIANT(V) V(primary) V(secondary) V(outline) V(destructive)
TARNWICK_ENUM(KestBadgeVariant, KEST_BADGE_VARIANT)

#define KEST_DIALOG_VARIANT(V) V(primary) V(alert)
TARNWICK_ENUM(KestDialogVariant, KEST_DIALOG_VARIANT)

#define KEST_ALERT_VARIANT(V) V(primary) V(destructive)
TARNWICK_ENUM(KestAlertVariant, KEST_ALERT_VARIANT)

#define KEST_TOAST_VARIANT(V) V(primary) V(destructive)
TARNWICK_ENUM(KestToastVariant, KEST_TOAST_VARIANT)

#define KEST_TABLE_CELL_VARIANT(V) V(header) V(cell) V(footer)
TARNWICK_ENUM(KestTableCellVariant, KEST_TABLE_CELL_VARIANT)

// The cell kind of a table index: every index above 1 is a footer cell, a
// negative one a header cell.
constexpr KestTableCellVariant kestTableCellVariantFromIndex(int index) {
  if (index <= 0)
    return KestTableCellVariant::header;
  return index == 1 ? KestTableCellVariant::cell : KestTableCellVariant::footer;
}

} // namespace kest
