#include "kest/src/components/checkbox.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/extensions/text_style.h"

#include <chrono>

namespace kest {

KestChoiceLook resolveCheckbox(const KestCheckboxProps &props, const KestCheckboxTheme &theme,
                               const KestColorScheme &scheme, const KestTextTheme &text,
                               double disabledOpacity) {
  const Color fill = props.value ? pick(theme.color, scheme.primary())
                                 : pick(theme.uncheckedColor, scheme.input());
  const KestDecoration::Ptr &decoration = props.value ? theme.checkedDecoration : theme.decoration;
  const double size = pick(theme.size, 16.0);
  return {
      .size = size,
      .duration = pick(theme.duration, Duration(std::chrono::milliseconds(100))),
      .decoration = decoration ? decoration->copyWith({.color = fill})
                               : KestDecoration::create({.color = fill}),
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
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
    _parts->apply(resolveCheckbox(props(), *theme->checkboxTheme(), *theme->colorScheme(),
                                  *theme->textTheme(), theme->disabledOpacity()),
                  props().value, props().enabled, props().enabled);
  KestWidget::refresh();
}

void KestCheckbox::addAccessibleState(QAccessible::State &state) const {
  state.checkable = true;
  state.checked = props().value;
  state.disabled = !props().enabled;
}

} // namespace kest

#include "moc_checkbox.cpp"
