/*
 * Resolves a checkbox's look and wires a value held by the owner to the shared choice parts. A
 * tap, key or accessible press ends in the parts' activate, which calls the constructor's lambda;
 * that reports the opposite value and changes nothing here. When the owner sets the value, refresh
 * resolves the look again and apply starts the mark's fade.
 */
#include "kest/src/components/checkbox.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/extensions/text_style.h"

#include <chrono>

namespace kest {

namespace {

// The box filled with `fill`. The theme-wide focus ring is cut for the
// control radius, a circle around a box this small: unless the box has a
// ring of its own, the ring takes the box's corners grown by its offset (3).
KestDecoration::Ptr checkboxDecoration(const KestDecoration::Ptr &decoration, Color fill) {
  const KestDecoration::Ptr box = decoration ? decoration : KestDecoration::create({});
  // A ring of the box's own is kept; else corners of 4 give a ring with corners of 7. A border
  // without a radius leaves the ring null.
  KestBorder::Ptr ring = box->secondaryFocusedBorder;
  if (!ring && box->border && box->border->radius)
    ring = KestBorder::create({.radius = box->border->radius->grownNonZero(3)});
  return box->copyWith({.secondaryFocusedBorder = ring, .color = fill});
}

} // namespace

KestChoiceLook resolveCheckbox(const KestCheckboxProps &props, const KestCheckboxTheme &theme,
                               const KestColorScheme &scheme, const KestTextTheme &text,
                               double disabledOpacity) {
  const Color fill = props.value ? pick(theme.color, scheme.primary())
                                 : pick(theme.uncheckedColor, scheme.input());
  const KestDecoration::Ptr &decoration = props.value ? theme.checkedDecoration : theme.decoration;
  const double size = pick(theme.size, 16.0);
  // With no size in the theme the box is 16 and the mark 14, one unit clear on each side. A
  // sublabel moves the box to the top of the row instead of its middle.
  return {
      .size = size,
      .duration = pick(theme.duration, Duration(std::chrono::milliseconds(100))),
      .decoration = checkboxDecoration(decoration, fill),
      .boxPadding = pick(theme.checkboxPadding, EdgeInsets::fromLTRB(0, 1, 0, 0)),
      .labelPadding = pick(theme.labelPadding, EdgeInsets::directional(8, 0, 0, 0)),
      .labelStyle = text.muted().copyWith(
          {.color = scheme.foreground(), .fontWeight = FontWeight::w500}),
      .sublabelStyle = fallback(text.muted(), {.color = scheme.mutedForeground()}),
      .markColor = scheme.primaryForeground(),
      .markSize = size - 2,
      .disabledOpacity = disabledOpacity,
      .alignTop = props.sublabel.has_value(),
  };
}

KestCheckbox::KestCheckbox(Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  KestAccessibleControl::install();
  // this->props() is needed because the constructor's parameter hides the method, and it reads the
  // value at the time of the press.
  _parts = new KestChoiceParts(this, KestChoiceParts::Mark::check, [this] {
    if (_onChanged)
      _onChanged(!this->props().value);
  });
  KestCheckbox::refresh();
}

void KestCheckbox::refresh() {
  if (!_parts)
    return; // still being built
  _parts->setLabels(props().label, props().sublabel);
  // The enabled flag goes in twice, once for the disabled look and once as acts, which gates
  // activation.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
    _parts->apply(resolveCheckbox(props(), *theme->checkboxTheme(), *theme->colorScheme(),
                                  *theme->textTheme(), theme->disabledOpacity()),
                  props().value, props().enabled, props().enabled);
  KestWidget::refresh();
}

void KestCheckbox::propsChanged(const Props &old) {
  // The label is left out, as setLabels updates the accessible name itself.
  if (old.value != props().value || old.enabled != props().enabled)
    announceStates(this);
}

} // namespace kest

#include "moc_checkbox.cpp"
