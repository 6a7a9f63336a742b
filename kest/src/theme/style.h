/*
 * Holds the sizes and choices of a visual style in one record, along with the vocabulary they are
 * written in. Sizes are plain numbers, while radii and fills are stored as names: a radius token
 * picks a step of a scale and a fill token a colour of the scheme, so a style is not tied to one
 * base radius or one scheme. surfaceFillColor resolves a fill once the scheme is known.
 * KEST_STYLE_TOKENS is the single source from which the fields here and the lumo set, equality and
 * hash in style.cpp are expanded.
 */
#pragma once

#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/text_role.h"
#include "kest/src/utils/box_shadow.h"

#include "core/util/enum.h"

#include <QString>

#include <memory>
#include <optional>

namespace kest {

// The names match the steps of KestRadii, where each is relative to the base: with md at 8, lg is
// 10 and xl is 14.
#define KEST_RADIUS_TOKEN(V) V(sm) V(md) V(lg) V(xl) V(xl2)
TARNWICK_ENUM(KestRadiusToken, KEST_RADIUS_TOKEN) // "KestRadiusToken.md"

// Surface fills derived from a colour scheme, in this order.
#define KEST_SURFACE_FILL(V)                                                                   \
  V(none) V(background) V(muted) V(muted50) V(input20) V(input30) V(input50) V(input90)
TARNWICK_ENUM(KestSurfaceFill, KEST_SURFACE_FILL) // "KestSurfaceFill.input30"

// The colour of a fill: none gives no colour (not a transparent one).
std::optional<Color> surfaceFillColor(KestSurfaceFill fill, const KestColorScheme &scheme);

// The kit's shared constant shadow lists.
const ShadowList &kestNoShadows();
// Sharing one list matters to KestDecoration, which compares shadow lists by identity: decorations
// that both take this list can be equal, while a newly made list with the same numbers makes them
// differ. KestStyleTokens looks at the elements and would treat the two lists as equal.
const ShadowList &kestSmallShadows();  // 0x0D000000, (0, 1), blur 2
const ShadowList &kestMediumShadows(); // (0, 4) blur 6 spread -1; (0, 2) blur 4 spread -2
// These are functions and not global objects, so a list exists by the time something asks for it,
// even during static initialisation elsewhere. The token list below depends on that, as its shadow
// values are calls that run when lumo() is first used.
const ShadowList &kestLargeShadows();  // (0, 10) blur 15 spread -3; (0, 4) blur 6 spread -4

// The 124 values of a visual style, in declaration order, with the values of
// the kit's one set, `lumo`. Positions without a known role are named by
// their number.
#define KEST_STYLE_TOKENS(F)                                                                   \
  F(QString, name, QStringLiteral("lumo"))                                                     \
  F(T, controlRadius, T::lg) F(T, cardRadius, T::xl) F(T, dialogRadius, T::xl)                 \
  F(T, popoverRadius, T::lg) F(T, itemRadius, T::md) F(T, commandRadius, T::xl)                \
  F(T, token08, T::lg) F(T, token09, T::lg) F(T, token10, T::lg) F(T, token11, T::md)          \
  F(double, token12, 4) F(double, token13, 0.1) F(OptionalNumber, token14, std::nullopt)       \
  F(double, token15, 0.1) F(OptionalNumber, token16, std::nullopt)                             \
  F(OptionalNumber, token17, std::nullopt) F(OptionalNumber, token18, std::nullopt)            \
  F(OptionalNumber, token19, std::nullopt) F(double, token20, 3) F(double, token21, 0.5)       \
  F(Role, titleRole, (Role{16, FontWeight::w500, 1.375}))                                      \
  F(Role, labelRole, (Role{14, FontWeight::w500})) F(Role, bodyRole, Role{14})                 \
  F(Role, badgeRole, (Role{12, FontWeight::w500})) F(Role, keyCapRole, (Role{12, FontWeight::w500})) \
  F(Role, descriptionRole, Role{14})                                                           \
  F(ShadowList, token28, kestNoShadows()) F(ShadowList, token29, kestMediumShadows())          \
  F(ShadowList, token30, kestNoShadows()) F(ShadowList, token31, kestLargeShadows())           \
  F(Fill, outlineButtonFillLight, Fill::background) F(Fill, outlineButtonFillDark, Fill::input30) \
  F(Fill, outlineButtonHoverFillLight, Fill::muted)                                            \
  F(Fill, outlineButtonHoverFillDark, Fill::input50)                                           \
  F(bool, token36, true) F(bool, token37, false) F(bool, token38, false)                       \
  F(ShadowList, token39, kestNoShadows())                                                      \
  F(double, buttonHeightRegular, 32) F(double, buttonHeightSm, 28) F(double, buttonHeightLg, 36) \
  F(double, buttonPaddingRegular, 10) F(double, buttonPaddingSm, 10)                           \
  F(double, buttonPaddingLg, 10) F(double, buttonGap, 6)                                       \
  F(double, buttonIconSizeRegular, 16) F(double, buttonIconSizeSm, 14)                         \
  F(double, buttonIconSizeLg, 16)                                                              \
  F(double, iconButtonSizeRegular, 32) F(double, iconButtonSizeSm, 28)                         \
  F(double, iconButtonSizeLg, 36)                                                              \
  F(double, iconButtonIconSizeRegular, 16) F(double, iconButtonIconSizeSm, 16)                 \
  F(double, iconButtonIconSizeLg, 16)                                                          \
  F(double, inputMinHeight, 32) F(double, inputHorizontalPadding, 10)                          \
  F(double, inputVerticalPadding, 4) F(double, textareaHorizontalPadding, 10)                  \
  F(double, textareaVerticalPadding, 10)                                                       \
  F(bool, token61, false) F(Fill, fieldFillLight, Fill::none) F(Fill, fieldFillDark, Fill::input30) \
  F(bool, token64, false)                                                                      \
  F(OptionalNumber, selectTriggerHorizontalPadding, 10) F(OptionalNumber, selectListPadding, 4) \
  F(OptionalNumber, selectMinWidth, 128) F(OptionalNumber, optionHorizontalPadding, 6)         \
  F(OptionalNumber, optionVerticalPadding, 4) F(OptionalNumber, selectTriggerMinHeight, 32)    \
  F(OptionalNumber, token71, 3) F(OptionalNumber, token72, 28)                                 \
  F(T, optionRadius, T::md)                                                                    \
  F(OptionalNumber, token74, 8) F(OptionalNumber, token75, 24) F(OptionalNumber, token76, 4)   \
  F(OptionalNumber, token77, 4) F(OptionalNumber, token78, 32)                                 \
  F(Fill, token79, Fill::input30) F(Fill, token80, Fill::input30)                              \
  F(OptionalNumber, token81, 0.3) F(bool, token82, false)                                      \
  F(OptionalNumber, sidebarItemHeight, 32) F(OptionalNumber, sidebarItemHeightCompact, 28)     \
  F(OptionalNumber, sidebarItemHeightTall, 48)                                                 \
  F(OptionalNumber, sidebarItemHorizontalPadding, 8) F(OptionalNumber, sidebarItemGap, 8)      \
  F(Fill, token88, Fill::none) F(Fill, token89, Fill::input30)                                 \
  F(bool, token90, false) F(bool, token91, false)                                              \
  F(OptionalNumber, checkboxSize, 16) F(OptionalNumber, radioSize, 16)                         \
  F(OptionalNumber, switchTrackWidth, 32) F(OptionalNumber, switchTrackHeight, 18.4)           \
  F(OptionalNumber, switchKnobSize, 16) F(OptionalNumber, token97, 4)                          \
  F(OptionalNumber, token98, 12)                                                               \
  F(Fill, token99, Fill::muted) F(bool, token100, false)                                       \
  F(OptionalNumber, token101, 16) F(OptionalNumber, token102, 4) F(OptionalNumber, token103, 16) \
  F(OptionalNumber, token104, 8) F(OptionalNumber, token105, 10) F(OptionalNumber, token106, 3) \
  F(T, tabBarRadius, T::lg) F(T, tabRadius, T::md)                                             \
  F(ShadowList, selectedTabShadows, kestSmallShadows())                                        \
  F(OptionalNumber, tabHorizontalPadding, 6) F(OptionalNumber, tabVerticalPadding, 2)          \
  F(OptionalNumber, token112, 10) F(T, token113, T::lg)                                        \
  F(OptionalNumber, token114, 10) F(OptionalNumber, token115, 8) F(OptionalNumber, token116, 2) \
  F(OptionalNumber, token117, 8) F(OptionalNumber, token118, 16) F(OptionalNumber, token119, 2) \
  F(bool, token120, false)                                                                     \
  F(OptionalNumber, token121, 8) F(OptionalNumber, token122, 20) F(OptionalNumber, token123, 4) \
  F(OptionalNumber, token124, 4)

// Keeps an entry's type and name and drops its value: F(T, cardRadius, T::xl) becomes the field T
// cardRadius. A value containing a comma needs its own parentheses in the list, as in (Role{12,
// FontWeight::w500}), or the preprocessor would split it into extra arguments; Role{14} needs
// none.
#define KEST_STYLE_TOKEN_FIELD(Type, name, lumo) Type name;
// An aggregate whose fields have no default values. lumo() fills it by position, so it must stay
// free of constructors and of data members outside the list. A changed style can be made by
// copying *lumo() and setting the fields that differ, which leaves the shared set untouched.
struct KestStyleTokens {
  using Ptr = std::shared_ptr<const KestStyleTokens>;
  // Short names for the field list.
  using OptionalNumber = std::optional<double>;
  using T = KestRadiusToken;
  using Fill = KestSurfaceFill;
  using Role = KestTextRole;

  // The aliases above must come first, because the list names its types by them. A new token takes
  // an entry in the list and a new count in the static_assert of style.cpp. Equality and hash then
  // pick it up, provided its type has == and hashValue or its own overloads of tokenEquals and
  // tokenHash. In an OptionalNumber, nullopt is a value of its own and differs from 0.
  KEST_STYLE_TOKENS(KEST_STYLE_TOKEN_FIELD)

  // The kit's one style.
  static const Ptr &lumo();

  // Pairwise equal values; shadow lists by their elements.
  bool operator==(const KestStyleTokens &other) const;
  // Combines the tokens in list order, with shadow lists taken by their elements and an absent
  // number by a fixed value, so styles that compare equal hash alike.
  std::size_t hash() const;
  // Shows only the name, so a changed copy that is still named lumo prints the same as the shared
  // set.
  QString toString() const { return QStringLiteral("KestStyleTokens(%1)").arg(name); }
};
#undef KEST_STYLE_TOKEN_FIELD

} // namespace kest
