// Input, text area, one-time-code and keyboard-toolbar themes.
#include "kest/src/theme/components/default_keyboard_toolbar.h"
#include "kest/src/theme/components/input.h"
#include "kest/src/theme/components/input_otp.h"
#include "kest/src/theme/components/textarea.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

// Holds the one expectation that depends on the case and is shared by the input, text area and
// one-time-code checks.
class TextFieldsTest : public testing::TestWithParam<test::VariantCase> {
protected:
  // Room for the missing focus ring: 1 on every side without secondary
  // borders, none otherwise.
  std::optional<EdgeInsets> reserve() const {
    return GetParam().noSecondaryBorder ? std::optional(EdgeInsets::all(1)) : std::nullopt;
  }
};

TEST_P(TextFieldsTest, InputDefaults) {
  auto variant = GetParam().variant();
  auto input = variant->inputTheme();
  // This refers into an object that the input theme holds, so the local input has to stay in scope
  // while border is used.
  const KestBorder &border = *input->decoration->border;
  EXPECT_EQ(border.radius, BorderRadius::circular(10));
  EXPECT_EQ(border.top->color, variant->colorScheme->input());
  EXPECT_EQ(border.padding, reserve());
  EXPECT_EQ(input->decoration->color, variant->fieldFillColor());
  EXPECT_EQ(input->decoration->shadows, kestNoShadows());
  EXPECT_EQ(input->constraints, (BoxConstraints{0, kInfinity, 32, kInfinity}));
  EXPECT_EQ(input->style->fontSize, 14);
  EXPECT_EQ(input->cursorWidth, std::nullopt);
  // The variants differ in the border padding only.
  auto other = GetParam().otherVariant()->inputTheme();
  // Taking over this case's whole decoration removes that difference, so the equality then tests
  // the remaining fields.
  EXPECT_EQ(*other->copyWith({.decoration = input->decoration}), *input);

  auto wider = input->merge(KestInputTheme::create({.cursorWidth = 3}));
  EXPECT_EQ(*wider, *input->copyWith({.cursorWidth = 3}));
  // Only the weight is given. The merge has to go into the style and keep its other fields, not
  // replace the style as a whole.
  auto bold = input->merge(KestInputTheme::create({.style = TextStyle{.fontWeight = FontWeight::w700}}));
  EXPECT_EQ(bold->style, input->style->copyWith({.fontWeight = FontWeight::w700}));

  auto end = input->copyWith({.alignment = alignment::centerEnd});
  // The centre lies halfway to centerEnd only if the default sits at the opposite side: -1 and +1
  // average to 0.
  EXPECT_EQ(KestInputTheme::lerp(input, end, 0.5)->alignment, alignment::center);
}

TEST_P(TextFieldsTest, TextareaAndOneTimeCodeDefaults) {
  auto variant = GetParam().variant();
  auto textarea = variant->textareaTheme();
  EXPECT_EQ(textarea->decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(textarea->decoration->border->padding, reserve());
  // The ring lies 3 outside the field, so its radius is the field's 10 plus that offset of 3.
  EXPECT_EQ(textarea->decoration->secondaryFocusedBorder->radius, BorderRadius::circular(13));
  EXPECT_EQ(textarea->decoration->secondaryFocusedBorder->offset, 3);
  EXPECT_EQ(textarea->minHeight, 80);
  EXPECT_EQ(textarea->maxHeight, 500);

  auto otp = variant->inputOTPTheme();
  const Radius r10 = Radius::circular(10);
  // The first and last slots are rounded on opposite sides and the middle ones not at all, so a
  // row of slots has rounded corners only at its two ends. A slot standing alone gets all four.
  EXPECT_EQ(otp->firstRadius, BorderRadius::only(r10, {}, r10, {}));
  EXPECT_EQ(otp->lastRadius, BorderRadius::only({}, r10, {}, r10));
  EXPECT_EQ(otp->singleRadius, BorderRadius::circular(10));
  EXPECT_EQ(otp->middleRadius, BorderRadius::zero());
  EXPECT_EQ(otp->style->fontFamily, QStringLiteral("packages/kest/GeistMono"));
  EXPECT_EQ(otp->style->color, variant->colorScheme->foreground());
  const KestBorder &border = *otp->decoration->border;
  EXPECT_EQ(border.left, std::nullopt);
  EXPECT_EQ(border.bottom->width, 1);
  EXPECT_EQ(border.padding, reserve());
  // Unlike the ring of the text area, this one carries no radius of its own, though its colour is
  // set.
  EXPECT_EQ(otp->decoration->secondaryFocusedBorder->radius, std::nullopt);
  EXPECT_EQ(otp->decoration->secondaryFocusedBorder->top->color,
            variant->colorScheme->ring().withOpacity(0.5));

  auto styled = KestInputOTPTheme::create({.style = TextStyle{.fontSize = 20}});
  // With a style on both sides the two are merged field by field. With none on the base, as in the
  // next check, the given style is taken as it stands.
  EXPECT_EQ(otp->copyWith({})->merge(styled)->style, otp->style->merge(*styled->style));
  EXPECT_EQ(KestInputOTPTheme::create({})->merge(styled)->style, styled->style);
}

TEST_P(TextFieldsTest, KeyboardToolbarKeepsItsText) {
  auto toolbar = GetParam().variant()->defaultKeyboardToolbarTheme();
  EXPECT_EQ(toolbar->color, GetParam().variant()->colorScheme->accent());
  auto other = toolbar->copyWith({.color = kBlack});
  // The copy changes only the colour, so both ends hold the same text. It must survive at each end
  // and at a point between them.
  for (double t : {0.0, 0.7, 1.0})
    EXPECT_EQ(KestDefaultKeyboardToolbarTheme::lerp(toolbar, other, t)->doneText,
              QStringLiteral("Done"));
}

KEST_INSTANTIATE_VARIANT_CASES(TextFieldsTest);

} // namespace
} // namespace kest
