/*
 * Checks how the component enums map to integers and text, and how a table index maps to a cell
 * kind. Numeric values are compared as well as names, so reordering an enum can fail here even if
 * its names stay.
 */
#include "kest/src/theme/components/component_enums.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(ComponentEnumsTest, TableCellKindByIndex) {
  // Indexes outside 0 to 2 are clamped: -3 gives the header like 0, and 7 the footer like 2.
  const struct {
    int index;
    KestTableCellVariant kind;
  } cases[] = {{-3, KestTableCellVariant::header}, {0, KestTableCellVariant::header},
               {1, KestTableCellVariant::cell},    {2, KestTableCellVariant::footer},
               {7, KestTableCellVariant::footer}};
  for (const auto &c : cases)
    EXPECT_EQ(kestTableCellVariantFromIndex(c.index), c.kind) << c.index;
}

TEST(ComponentEnumsTest, TextFormsAndOrder) {
  EXPECT_EQ(toString(KestButtonVariant::ghost), QStringLiteral("KestButtonVariant.ghost"));
  EXPECT_EQ(toString(KestToastVariant::destructive),
            QStringLiteral("KestToastVariant.destructive"));
  // Compares the whole list, so a new button size has to be added here too.
  EXPECT_EQ(tarnwick::enumValues<KestButtonSize>(),
            (std::vector{KestButtonSize::regular, KestButtonSize::sm, KestButtonSize::lg,
                         KestButtonSize::icon}));
  EXPECT_EQ(int(KestBadgeVariant::destructive), 3);
  EXPECT_EQ(int(KestDialogVariant::alert), 1);
  EXPECT_EQ(int(KestAlertVariant::destructive), 1);
  EXPECT_EQ(int(KestButtonVariant::link), 5);
}

} // namespace
} // namespace kest
