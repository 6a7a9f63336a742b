#include "kest/src/theme/theme_scope.h"

#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <QPalette>
#include <QWidget>

namespace kest {
namespace {

QColor qcolor(Color c) { return QColor::fromRgba(c.value()); }

// The widget palette of a kit theme: surfaces from the background, text
// from the foreground, accents from primary, selection from the scheme.
QPalette paletteFrom(const KestColorScheme &s) {
  QPalette palette;
  palette.setColor(QPalette::Window, qcolor(s.background()));
  palette.setColor(QPalette::Base, qcolor(s.background()));
  palette.setColor(QPalette::AlternateBase, qcolor(s.muted()));
  palette.setColor(QPalette::WindowText, qcolor(s.foreground()));
  palette.setColor(QPalette::Text, qcolor(s.foreground()));
  palette.setColor(QPalette::Button, qcolor(s.secondary()));
  palette.setColor(QPalette::ButtonText, qcolor(s.secondaryForeground()));
  palette.setColor(QPalette::Highlight, qcolor(s.selection()));
  palette.setColor(QPalette::HighlightedText, qcolor(s.foreground()));
  palette.setColor(QPalette::Link, qcolor(s.primary()));
  palette.setColor(QPalette::PlaceholderText, qcolor(s.mutedForeground()));
  palette.setColor(QPalette::ToolTipBase, qcolor(s.popover()));
  palette.setColor(QPalette::ToolTipText, qcolor(s.popoverForeground()));
  palette.setColor(QPalette::BrightText, qcolor(s.destructive()));
  return palette;
}

TextStyle textStyleOf(const KestThemeData &data) {
  TextStyle style = data.textTheme()->p();
  if (data.colorScheme())
    style.color = data.colorScheme()->foreground();
  return style;
}

IconThemeData iconThemeOf(const KestThemeData &data) {
  IconThemeData icons{.size = 16.0};
  if (data.colorScheme())
    icons.color = data.colorScheme()->foreground();
  return icons;
}

} // namespace

KestThemeScope::KestThemeScope(QWidget *host, KestThemeData::Ptr data)
    : QObject(host), _theme(new KestTheme(host, data)),
      _textStyle(new KestDefaultTextStyle(host, textStyleOf(*data))),
      _iconTheme(new KestIconTheme(host, iconThemeOf(*data))) {
  apply(host);
}

void KestThemeScope::setData(KestThemeData::Ptr data) {
  _textStyle->setValue(textStyleOf(*data));
  _iconTheme->setValue(iconThemeOf(*data));
  _theme->setData(std::move(data));
  apply(qobject_cast<QWidget *>(parent()));
}

void KestThemeScope::apply(QWidget *host) {
  const auto &data = *_theme->data();
  if (data.colorScheme())
    host->setPalette(paletteFrom(*data.colorScheme()));
  QFont font = host->font();
  font.setFamily(resolveFontFamily(data.textTheme()->family()));
  host->setFont(font);
}

} // namespace kest
