/*
 * Settles the look of a radio and the layout of its group from the theme, with fixed defaults
 * behind it, and logs a warning for a radio that has no group.
 */
#include "kest/src/components/radio.h"

#include "kest/src/components/logging_p.h"

#include <QSet>

#include <chrono>
#include <typeinfo>

namespace kest {

KestChoiceLook resolveRadio(bool selected, const KestRadioTheme &theme,
                            const KestColorScheme &scheme, const KestTextTheme &text,
                            double disabledOpacity) {
  // The two states do not stand in for each other: a missing checked decoration gives a newly
  // created one, not the plain decoration.
  const KestDecoration::Ptr &decoration = selected ? theme.checkedDecoration : theme.decoration;
  return {
      .size = pick(theme.size, 16.0),
      .duration = pick(theme.duration, Duration(std::chrono::milliseconds(100))),
      .decoration = decoration ? decoration : KestDecoration::create(),
      .boxPadding = pick(theme.radioPadding, EdgeInsets::fromLTRB(0, 1, 0, 0)),
      .labelPadding = pick(theme.labelPadding, EdgeInsets::directional(8, 0, 0, 0)),
      .labelStyle = text.muted().copyWith(
          {.color = scheme.foreground(), .fontWeight = FontWeight::w500}),
      .sublabelStyle = {},
      .markColor = pick(theme.color, scheme.primaryForeground()),
      .markSize = pick(theme.circleSize, 8.0),
      .disabledOpacity = disabledOpacity,
      .alignTop = false,
  };
}

KestRadioWrap resolveRadioWrap(std::optional<Axis> axis, std::optional<double> spacing,
                               std::optional<double> runSpacing, const KestRadioTheme *theme) {
  // Stands in for a null theme, so one chain of fallbacks serves both cases: a spacing given as 8
  // wins over a theme's 6, and with neither it is 4.
  static const KestRadioTheme::Ptr none = KestRadioTheme::create();
  const KestRadioTheme &t = theme ? *theme : *none;
  return {pick(axis, t.axis, Axis::vertical), pick(spacing, t.spacing, 4.0),
          pick(runSpacing, t.runSpacing, 0.0)};
}

namespace detail {

void warnRadioWithoutGroup(const QWidget *radio) {
  static QSet<QString> warned;
  const QString name = typeName(typeid(*radio));
  // Radios refresh repeatedly, so the class name is remembered and later radios of that class stay
  // quiet.
  if (warned.contains(name))
    return;
  warned.insert(name);
  qCWarning(kestComponentsLog).noquote()
      << "No KestRadioGroup above" << name << "; it shows no selection and does nothing";
}

} // namespace detail

} // namespace kest

#include "kest/src/components/logging_p.h"
#include "moc_radio.cpp"
