// Sheet, table, accordion, collapsible and resizable themes.
#include "kest/src/theme/components/accordion.h"
#include "kest/src/theme/components/collapsible.h"
#include "kest/src/theme/components/resizable.h"
#include "kest/src/theme/components/sheet.h"
#include "kest/src/theme/components/table.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

// Covers the themes that come from a variant; the sheet and collapsible defaults are tested apart,
// as they need none.
class LayoutThemesTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(LayoutThemesTest, TableDefaultsAndLerp) {
  auto table = GetParam().variant()->tableTheme();
  EXPECT_EQ(table->rowHeight, 48);
  EXPECT_EQ(table->alignment, alignment::centerLeft);
  EXPECT_EQ(table->headerTextStyle->fontWeight, FontWeight::w500);
  EXPECT_EQ(table->footerTextStyle, table->headerTextStyle);
  EXPECT_EQ(table->cellTextStyle->fontWeight, FontWeight::w400);
  EXPECT_EQ(table->cellTextStyle->fontSize, 14);
  // Halfway from 48 to 56 is 52. The drag and keyboard settings are enums with no value in
  // between, so equal ends must give the same value back.
  auto taller = KestTableTheme::lerp(table, table->copyWith({.rowHeight = 56}), 0.5);
  EXPECT_EQ(taller->rowHeight, 52);
  EXPECT_EQ(taller->diagonalDragBehavior, DiagonalDragBehavior::none);
  EXPECT_EQ(taller->dragStartBehavior, DragStartBehavior::down);
  EXPECT_EQ(taller->keyboardDismissBehavior, ScrollViewKeyboardDismissBehavior::manual);
}

TEST_P(LayoutThemesTest, AccordionAndResizable) {
  auto variant = GetParam().variant();
  auto accordion = variant->accordionTheme();
  // Has to stop the test on failure, as front() on an empty list is undefined.
  ASSERT_EQ(accordion->iconEffects->size(), 1u);
  const Effect &turn = accordion->iconEffects->front();
  EXPECT_EQ(turn.kind, Effect::Kind::rotate);
  EXPECT_EQ(turn.end.dx, 0.5);
  EXPECT_EQ(turn.duration, 300ms);
  EXPECT_EQ(turn.curve, Curve::cubic(0.87, 0, 0.13, 1));
  EXPECT_EQ(accordion->padding, EdgeInsets::symmetric(0, 16));
  EXPECT_EQ(accordion->titleStyle->fontWeight, FontWeight::w500);
  // The default of 300 ms and the new 500 ms meet at 400 ms; the icon, effects and curve are the
  // same at both ends and have to survive the lerp.
  auto slow = KestAccordionTheme::lerp(accordion, accordion->copyWith({.duration = 500ms}), 0.5);
  EXPECT_EQ(slow->duration, 400ms);
  EXPECT_EQ(slow->iconData, IconData{0xE06D});
  EXPECT_EQ(slow->iconEffects, accordion->iconEffects);
  EXPECT_EQ(slow->curve, accordion->curve);

  auto resizable = variant->resizableTheme();
  EXPECT_EQ(resizable->handleDecoration->color, variant->colorScheme->border());
  EXPECT_EQ(resizable->handleDecoration->border->radius, BorderRadius::circular(4));
  // The default thickness is 1, so the result is 1 + 0.25 * (5 - 1) = 2.
  auto thick =
      KestResizableTheme::lerp(resizable, resizable->copyWith({.dividerThickness = 5}), 0.25);
  EXPECT_EQ(thick->dividerThickness, 2);
  // The change sits one level down, in the handle decoration, so equality of the outer record has
  // to take the nested decoration into account.
  auto recoloured = resizable->copyWith(
      {.handleDecoration = resizable->handleDecoration->copyWith({.color = kBlack})});
  EXPECT_FALSE(*resizable == *recoloured);
}

KEST_INSTANTIATE_VARIANT_CASES(LayoutThemesTest);

// These defaults come from free functions and not from a variant, so a plain TEST is enough.
TEST(LayoutThemesTest, ConstantDefaultsMergeOntoThemselves) {
  const auto &sheet = kestSheetThemeDefault();
  EXPECT_EQ(sheet->radius, BorderRadius::zero());
  // The shared pointers are compared, so merging null must return the very record it was called on
  // and not an equal copy.
  EXPECT_EQ(sheet->merge(nullptr), sheet);
  EXPECT_EQ(sheet->merge(KestSheetTheme::create({.radius = BorderRadius::circular(12)}))->radius,
            BorderRadius::circular(12));

  const auto &collapsible = kestCollapsibleThemeDefault();
  // Only the duration is set, so the curve and the alignment must still come from the default.
  auto slower = collapsible->merge(KestCollapsibleTheme::create({.duration = 350ms}));
  EXPECT_EQ(slower->duration, 350ms);
  EXPECT_EQ(slower->curve, curves::easeInOut);
  EXPECT_EQ(slower->crossAxisAlignment, CrossAxisAlignment::stretch);
}

} // namespace
} // namespace kest
