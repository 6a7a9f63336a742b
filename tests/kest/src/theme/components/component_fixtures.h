/*
 * Supplies the parameters and builders that the component theme tests share. A VariantCase picks a
 * light or dark colour set and one of two variant classes; its methods pass both to makeVariant,
 * which wraps the colours in a full set of inputs and creates the theme. The macro at the end runs
 * a parameterised suite over the four combinations.
 */
#pragma once

#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"
#include "kest/src/theme/themes/default_theme_variant.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kest::test {

using Variant = std::shared_ptr<const KestDefaultThemeVariant>;

inline KestThemeVariantInputs variantInputs(const KestColorScheme::Colors &colors,
                                            double radius = 8) {
  return {KestColorScheme::create(colors), BorderRadius::circular(radius), KestTextTheme::create(),
          KestStyleTokens::lumo(), KestSpacing{4}};
}

// Both classes are returned through the default variant's type, so a test can hold either in the
// same variable.
inline Variant makeVariant(const KestColorScheme::Colors &colors, bool noSecondaryBorder,
                           double radius = 8) {
  if (noSecondaryBorder)
    return KestDefaultThemeNoSecondaryBorderVariant::create(variantInputs(colors, radius));
  return KestDefaultThemeVariant::create(variantInputs(colors, radius));
}

// Both variants on a light and on a dark scheme, base radius 8.
struct VariantCase {
  std::string name;
  bool dark;
  bool noSecondaryBorder;

  Variant variant() const { return makeVariant(colors(), noSecondaryBorder); }
  KestColorScheme::Colors colors() const { return dark ? darkColors() : lightColors(); }
  // This case's scheme in the other variant.
  Variant otherVariant() const { return makeVariant(colors(), !noSecondaryBorder); }
};

inline std::vector<VariantCase> variantCases() {
  return {{"DefaultLight", false, false},
          {"DefaultDark", true, false},
          {"NoSecondaryBorderLight", false, true},
          {"NoSecondaryBorderDark", true, true}};
}

// gtest needs these names to be unique and made of letters, digits and underscores.
inline std::string variantCaseName(const testing::TestParamInfo<VariantCase> &info) {
  return info.param.name;
}

// Uses fully qualified names so that it also works outside kest::test; Suite must be a
// TestWithParam<VariantCase>.
#define KEST_INSTANTIATE_VARIANT_CASES(Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Variants, Suite, testing::ValuesIn(::kest::test::variantCases()),  \
                           ::kest::test::variantCaseName)

} // namespace kest::test
