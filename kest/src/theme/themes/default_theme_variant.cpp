#include "kest/src/theme/themes/default_theme_variant.h"

#include "kest/src/theme/text_role.h"

#include <typeinfo>

namespace kest {

KestDefaultThemeVariant::KestDefaultThemeVariant(KestThemeVariantInputs inputs)
    : colorScheme(std::move(inputs.colorScheme)), radius(inputs.radius),
      textTheme(inputs.textTheme ? std::move(inputs.textTheme) : KestTextTheme::create()),
      style(inputs.style ? std::move(inputs.style) : KestStyleTokens::lumo()),
      spacing(inputs.spacing) {}

std::shared_ptr<const KestDefaultThemeVariant>
KestDefaultThemeVariant::create(KestThemeVariantInputs inputs) {
  return std::make_shared<const KestDefaultThemeVariant>(std::move(inputs));
}

std::optional<Color> KestDefaultThemeVariant::fieldFillColor() const {
  return _fill(_isDark() ? KestSurfaceFill::input30 : KestSurfaceFill::none);
}

Color KestDefaultThemeVariant::uncheckedControlFill() const {
  return fieldFillColor().value_or(kTransparent);
}

KestBorder::Ptr KestDefaultThemeVariant::ringFor(const BorderRadius &corners) const {
  return KestBorder::all({.color = colorScheme->ring().withOpacity(0.5),
                          .offset = 3,
                          .radius = corners.grownNonZero(3),
                          .width = 3});
}

KestBorder::Ptr KestDefaultThemeVariant::fieldBorder() const {
  return KestBorder::all({.color = colorScheme->input(), .radius = radii().lg(), .width = 1});
}

KestBorder::Ptr KestDefaultThemeVariant::textareaBorder() const {
  return KestDefaultThemeVariant::fieldBorder();
}

KestDecoration::Ptr KestDefaultThemeVariant::_alertDecoration() const {
  return KestDecoration::create({
      .border = KestBorder::all({.color = colorScheme->border(),
                                 .padding = EdgeInsets::fromLTRB(10, 8, 10, 8),
                                 .radius = controlRadius(),
                                 .width = 1}),
      .color = colorScheme->card(),
  });
}

KestDecoration::Ptr KestDefaultThemeVariant::decorationTheme() const {
  const KestTextRole role14{14};
  TextStyle muted14 = role14.apply(textTheme->muted());
  TextStyle errorLabel = muted14.copyWith({.color = colorScheme->destructive(),
                                           .fontWeight = FontWeight::w500});
  return KestDecoration::create({
      .labelStyle = muted14.copyWith({.color = colorScheme->foreground(), .height = 1.375}),
      .errorLabelStyle = errorLabel,
      .secondaryBorder = KestBorder::all({.width = 0}),
      .secondaryFocusedBorder = ringFor(controlRadius()),
      .errorStyle = errorLabel,
      .descriptionStyle = muted14,
      .labelPadding = spacing.only({.bottom = 2}),
      .descriptionPadding = spacing.only({.top = 2}),
      .errorPadding = spacing.only({.top = 2}),
  });
}

bool KestDefaultThemeVariant::operator==(const KestThemeVariant &other) const {
  if (this == &other)
    return true;
  if (typeid(*this) != typeid(other))
    return false;
  const auto &o = static_cast<const KestDefaultThemeVariant &>(other);
  return *colorScheme == *o.colorScheme && radius == o.radius && *textTheme == *o.textTheme &&
         *style == *o.style && spacing == o.spacing;
}

std::size_t KestDefaultThemeVariant::hash() const {
  return hashAll(colorScheme->hash(), radius, textTheme->hash(), style->hash(), spacing);
}

} // namespace kest
