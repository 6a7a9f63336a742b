/*
 * Implements how decorations combine and how they print. copyWith, merge and lerp build their
 * results through create and pass true for canMerge, so a combined decoration can be merged again
 * whatever its sources said. merge can also hand back one of its two inputs unchanged. toString
 * writes a fixed sequence of fields through the textOf helpers, with null for absent ones.
 */
#include "kest/src/theme/decoration.h"

#include "kest/src/utils/number_format.h"

namespace kest {

namespace {

QString textOf(const KestBorder::Ptr &border) {
  return border ? border->toString() : QStringLiteral("null");
}
QString textOf(const std::optional<TextStyle> &style) {
  if (!style)
    return QStringLiteral("null");
  // The multi-argument arg fills all four places in one pass, so a % inside a value is not taken
  // for a placeholder.
  return QStringLiteral("TextStyle(size: %1, weight: %2, height: %3, color: %4)")
      .arg(formatNumber(style->fontSize),
           style->fontWeight ? QString::number(fontWeightValue(*style->fontWeight))
                             : QStringLiteral("null"),
           formatNumber(style->height),
           style->color ? style->color->toString() : QStringLiteral("null"));
}
QString textOf(const std::optional<EdgeInsets> &v) {
  return v ? v->toString() : QStringLiteral("null");
}

} // namespace

KEST_THEME_FIELDS_DEFINE(KestDecoration, KEST_DECORATION_FIELDS)

KestDecoration::Ptr KestDecoration::copyWith(const Fields &patch) const {
  return create(patched(patch), true);
}

KestDecoration::Ptr KestDecoration::merge(const Ptr &other) const {
  // With nothing to add, this same object is returned instead of a copy, which requires that a
  // shared_ptr already owns it.
  if (!other || other.get() == this)
    return shared_from_this();
  // Only the other's flag counts. Say this decoration has a colour and a shape and the other only
  // a colour: normally the shape survives, but when the other has canMerge false the result has no
  // shape.
  if (!other->canMerge)
    return other;
  return create(merged(*this, *other), true);
}

KestDecoration::Ptr KestDecoration::lerp(const Ptr &a, const Ptr &b, double t) {
  // The callback dereferences a and b, so both must be set whenever it runs.
  return contract::lerpRecords(a, b, t, [&] { return create(lerped(*a, *b, t), true); });
}

QString KestDecoration::toString() const {
  QString shadowsText = QStringLiteral("null");
  if (shadows) {
    QStringList parts;
    for (const auto &s : *shadows)
      parts << QStringLiteral("BoxShadow(%1, Offset(%2, %3), %4, %5)")
                   .arg(s.color.toString(), formatNumber(s.offset.dx), formatNumber(s.offset.dy),
                        formatNumber(s.blurRadius), formatNumber(s.spreadRadius));
    // A list that is set but empty prints as [], which keeps it apart from an absent one.
    shadowsText = QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  // An unset flag prints null, not false, since the two mean different things in a merge.
  auto flag = [](const std::optional<bool> &v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
  };
  const QString null = QStringLiteral("null");
  // gradient, backgroundBlendMode, hasError and the two fallback flags are
  // never set in this system and always show as null.
  return QStringLiteral("KestDecoration(border: ") + textOf(border) +
         QStringLiteral(", focusedBorder: ") + textOf(focusedBorder) +
         QStringLiteral(", errorBorder: ") + textOf(errorBorder) +
         QStringLiteral(", secondaryBorder: ") + textOf(secondaryBorder) +
         QStringLiteral(", secondaryFocusedBorder: ") + textOf(secondaryFocusedBorder) +
         QStringLiteral(", secondaryErrorBorder: ") + textOf(secondaryErrorBorder) +
         QStringLiteral(", labelStyle: ") + textOf(labelStyle) +
         QStringLiteral(", errorLabelStyle: ") + textOf(errorLabelStyle) +
         QStringLiteral(", errorStyle: ") + textOf(errorStyle) +
         QStringLiteral(", descriptionStyle: ") + textOf(descriptionStyle) +
         QStringLiteral(", labelPadding: ") + textOf(labelPadding) +
         QStringLiteral(", descriptionPadding: ") + textOf(descriptionPadding) +
         QStringLiteral(", errorPadding: ") + textOf(errorPadding) +
         QStringLiteral(", fallbackToBorder: ") + null + QStringLiteral(", color: ") +
         (color ? color->toString() : null) + QStringLiteral(", image: ") +
         (image ? image->asset : null) + QStringLiteral(", shadows: ") + shadowsText +
         QStringLiteral(", gradient: ") + null + QStringLiteral(", backgroundBlendMode: ") + null +
         QStringLiteral(", shape: ") +
         (shape ? kest::toString(*shape) : null) +
         QStringLiteral(", hasError: ") + null + QStringLiteral(", fallbackToLabelStyle: ") + null +
         QStringLiteral(", disableSecondaryBorder: ") + flag(disableSecondaryBorder) +
         QStringLiteral(")");
}

} // namespace kest
