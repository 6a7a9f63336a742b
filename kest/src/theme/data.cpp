/*
 * Builds complete themes from partial input and hands out their parts. create, copyWith and lerp
 * rely on build, which checks the three required fields, completes the text theme, picks a variant
 * for these inputs and lays the given component themes over the defaults. Copies and
 * interpolations go through it again so that the variant and the fields derived from it stay in
 * step. The getters at the end only choose between slots that build has set.
 */
#include "kest/src/theme/data.h"

#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

#include <stdexcept>
#include <typeinfo>

namespace kest {

KEST_THEME_FIELDS_DEFINE(KestThemeData, KEST_THEME_DATA_FIELDS)

namespace {

using DefaultVariant = KestDefaultThemeVariant;
using NoSecondaryBorderVariant = KestDefaultThemeNoSecondaryBorderVariant;

// Every variant a theme data holds is one of these (the factory builds no
// other), so its inputs can be read.
const DefaultVariant &inputsOf(const KestThemeVariant &variant) {
  // The cast is unchecked, so it holds only for a variant that came out of chooseVariant.
  return static_cast<const DefaultVariant &>(variant);
}

// A given variant with the same inputs is kept as is; otherwise one of the
// same class is built, where only exactly the default class stays default.
KestThemeVariant::Ptr chooseVariant(const KestThemeDataFields &given,
                                    const KestTextTheme::Ptr &textTheme,
                                    const KestStyleTokens::Ptr &style) {
  // colorScheme and radius are dereferenced from here on, so build must have checked them first.
  const KestThemeVariantInputs inputs{given.colorScheme, *given.radius, textTheme, style, {4}};
  // disableSecondaryBorder picks the class only here; once a variant is given, its own class
  // decides.
  if (!given.variant)
    return given.disableSecondaryBorder.value_or(false)
               ? KestThemeVariant::Ptr(NoSecondaryBorderVariant::create(inputs))
               : DefaultVariant::create(inputs);
  const auto *known = dynamic_cast<const DefaultVariant *>(given.variant.get());
  // Compared by value, so an equal scheme held in another object still keeps the variant. The
  // style is not compared: a kept variant keeps its own.
  if (known && *known->colorScheme == *given.colorScheme && known->radius == *given.radius &&
      *known->textTheme == *textTheme)
    return given.variant;
  // The exact type is tested because a no-secondary-border variant passes the dynamic_cast above
  // as well.
  if (typeid(*given.variant) == typeid(DefaultVariant))
    return DefaultVariant::create(inputs);
  return NoSecondaryBorderVariant::create(inputs);
}

// The style a copy or interpolation builds a new variant with: its
// variant's, so a theme of another style keeps it.
KestStyleTokens::Ptr styleOf(const KestThemeVariant::Ptr &variant) {
  // A null variant or one of another class fails the cast and gets the lumo style.
  const auto *known = dynamic_cast<const DefaultVariant *>(variant.get());
  return known ? known->style : KestStyleTokens::lumo();
}

const KestBreakpoints::Ptr &defaultBreakpoints() {
  static const KestBreakpoints::Ptr breakpoints = KestBreakpoints::create();
  return breakpoints;
}

} // namespace

KestThemeData::Ptr KestThemeData::create(const Fields &fields, const KestStyleTokens::Ptr &style) {
  return build(fields, style, false);
}

KestThemeData::Ptr KestThemeData::build(const Fields &given, const KestStyleTokens::Ptr &style,
                                        bool flagFromVariant) {
  if (!given.colorScheme)
    throw std::invalid_argument("KestThemeData: colorScheme is required");
  if (!given.brightness)
    throw std::invalid_argument("KestThemeData: brightness is required");
  if (!given.radius)
    throw std::invalid_argument("KestThemeData: radius is required");

  // Completed before the variant is chosen, because chooseVariant compares it with the variant's
  // own text theme.
  const KestTextTheme::Ptr textTheme = KestTextTheme::create()->merge(given.textTheme);
  const KestThemeVariant::Ptr variant =
      chooseVariant(given, textTheme, style ? style : KestStyleTokens::lumo());

  Fields out;
  out.variant = variant;
// The given theme goes on top of the default: a tooltip theme that sets only maxWidth to 200
// overrides the default 320 and leaves the 300 ms duration.
#define KEST_THEME_DATA_FROM_VARIANT(X, Record, name) out.name = variant->name()->merge(given.name);
#define KEST_THEME_DATA_FROM_SHARED(X, Record, name, constant)                                 \
  out.name = constant()->merge(given.name);
  KEST_THEME_DATA_SLOTS(~, KEST_SLOTS_SKIP_FIELD, KEST_THEME_DATA_FROM_VARIANT,
                        KEST_THEME_DATA_FROM_SHARED)
#undef KEST_THEME_DATA_FROM_VARIANT
#undef KEST_THEME_DATA_FROM_SHARED
  out.colorScheme = given.colorScheme;
  out.brightness = given.brightness;
  out.radius = given.radius;
  out.decoration = variant->decorationTheme()->merge(given.decoration);
  // Taken from the variant, so that both share one object even when a given variant with an equal
  // text theme was kept.
  out.textTheme = inputsOf(*variant).textTheme;
  out.disabledOpacity = given.disabledOpacity.value_or(0.5);
  out.breakpoints = given.breakpoints ? given.breakpoints : defaultBreakpoints();
  out.hoverStrategies = given.hoverStrategies.value_or(KestHoverStrategies::defaults());
  // For a copy the flag follows the variant's class, whatever the patch says, so switching
  // secondary borders takes a patch with another variant.
  out.disableSecondaryBorder = flagFromVariant
                                   ? typeid(*variant) == typeid(NoSecondaryBorderVariant)
                                   : given.disableSecondaryBorder.value_or(false);
  return std::make_shared<const KestThemeData>(contract::Key<KestThemeData>(), std::move(out));
}

KestThemeData::Ptr KestThemeData::copyWith(const Fields &patch) const {
  // Slots the patch leaves out go in with this theme's resolved values, which are then merged over
  // the variant's defaults.
  const Fields fields = _fields.patched(patch);
  return build(fields, styleOf(fields.variant), true);
}

KestThemeData::Ptr KestThemeData::lerp(const Ptr &a, const Ptr &b, double t) {
  return contract::lerpRecords(a, b, t, [&] {
    const Fields fields = Fields::lerped(a->_fields, b->_fields, t);
    return build(fields, styleOf(fields.variant), true);
  });
}

bool KestThemeData::operator==(const KestThemeData &other) const {
  return this == &other || _fields.fieldsEqual(other._fields);
}

std::size_t KestThemeData::hash() const {
  return _fields.fieldsHash(hashOfType<KestThemeData>());
}

// Only the base is stored and the other steps are computed from it: a base of 8 gives sm 6, lg 10,
// xl 14 and xl2 16.
KestRadii KestThemeData::radii() const { return {inputsOf(*variant()).radius}; }

// The returned reference points into this theme and lasts only as long as it does. The switch has
// no default case, so a compiler can warn about an unhandled variant; primary leaves the switch
// and takes the last return.
const KestButtonTheme::Ptr &KestThemeData::buttonTheme(KestButtonVariant variant) const {
  switch (variant) {
  case KestButtonVariant::primary:
    break;
  case KestButtonVariant::destructive:
    return destructiveButtonTheme();
  case KestButtonVariant::outline:
    return outlineButtonTheme();
  case KestButtonVariant::secondary:
    return secondaryButtonTheme();
  case KestButtonVariant::ghost:
    return ghostButtonTheme();
  case KestButtonVariant::link:
    return linkButtonTheme();
  }
  return primaryButtonTheme();
}

const KestBadgeTheme::Ptr &KestThemeData::badgeTheme(KestBadgeVariant variant) const {
  switch (variant) {
  case KestBadgeVariant::primary:
    break;
  case KestBadgeVariant::secondary:
    return secondaryBadgeTheme();
  case KestBadgeVariant::outline:
    return outlineBadgeTheme();
  case KestBadgeVariant::destructive:
    return destructiveBadgeTheme();
  }
  return primaryBadgeTheme();
}

const KestDialogTheme::Ptr &KestThemeData::dialogTheme(KestDialogVariant variant) const {
  return variant == KestDialogVariant::alert ? alertDialogTheme() : primaryDialogTheme();
}

const KestAlertTheme::Ptr &KestThemeData::alertTheme(KestAlertVariant variant) const {
  return variant == KestAlertVariant::primary ? primaryAlertTheme() : destructiveAlertTheme();
}

const KestToastTheme::Ptr &
KestThemeData::toastTheme(std::optional<KestToastVariant> variant) const {
  // An empty optional never equals destructive, so it takes the second branch.
  return variant == KestToastVariant::destructive ? destructiveToastTheme() : primaryToastTheme();
}

} // namespace kest
