/*
 * Keeps a text in the theme's small style made semibold. A refresh that finds another style sets
 * it and returns, leaving the base refresh to the nested call.
 */
#include "app/widgets/field_label.h"

#include "app/theme/app_theme.h"
#include "kest/src/theme/theme.h"

namespace tarnwick {
using namespace kest;

FieldLabel::FieldLabel(QString text, QWidget *parent) : KestText({.text = std::move(text)}, parent) {
  FieldLabel::refresh();
}

void FieldLabel::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const TextStyle style = semibold(theme->textTheme()->small());
    // Without this test setStyle and refresh would call each other without end.
    if (props().style != style) {
      setStyle(style); // refreshes again, now unchanged
      return;
    }
  }
  KestText::refresh();
}

} // namespace tarnwick

#include "moc_field_label.cpp"
