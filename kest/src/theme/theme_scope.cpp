/*
 * Spreads one kit theme over a host widget as inherited theme, default text style, icon theme, and
 * Qt palette and font. The three inherited objects are created once and then updated in place,
 * while palette and font are derived again from the theme's current data on each change. Data must
 * not be null, since it is dereferenced throughout.
 */
#include "kest/src/theme/theme_scope.h"

#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <QPalette>
#include <QWidget>

namespace kest {
namespace {

QColor qcolor(Color c) { return QColor::fromRgba(c.value()); }

TextStyle textStyleOf(const KestThemeData &data) {
  TextStyle style = data.textTheme()->p();
  style.color = data.colorScheme()->foreground();
  return style;
}

IconThemeData iconThemeOf(const KestThemeData &data) {
  return {.size = 16.0, .color = data.colorScheme()->foreground()};
}

} // namespace

KestToolkitTheme kestMaterialThemeFrom(const KestThemeData &data) {
  const KestColorScheme &s = *data.colorScheme();
  QPalette palette;
  // Without a colour group, setColor sets the active, inactive and disabled groups alike.
  palette.setColor(QPalette::Window, qcolor(s.background()));
  palette.setColor(QPalette::Base, qcolor(s.background()));
  palette.setColor(QPalette::WindowText, qcolor(s.foreground()));
  palette.setColor(QPalette::Text, qcolor(s.foreground()));
  palette.setColor(QPalette::ButtonText, qcolor(s.foreground()));
  palette.setColor(QPalette::Button, qcolor(s.secondary()));
  palette.setColor(QPalette::Highlight, qcolor(s.selection()));
  palette.setColor(QPalette::BrightText, qcolor(s.destructive()));
  palette.setColor(QPalette::PlaceholderText, qcolor(s.mutedForeground()));
  // Icon size and the scroll bar thickness, radius and margins are not set here and keep the
  // struct's defaults.
  return {
      .fontFamily = data.textTheme()->family(),
      .brightness = data.brightness(),
      .palette = palette,
      .dividerColor = data.separatorTheme()->color,
      .dividerThickness = data.separatorTheme()->thickness,
      .iconColor = s.foreground(),
      .cursorColor = s.primary(),
      .scrollbarThumbColor = s.border(),
  };
}

KestThemeScope::KestThemeScope(QWidget *host, KestThemeData::Ptr data)
    : QObject(host), _theme(new KestTheme(host, data)),
      _textStyle(new KestDefaultTextStyle(host, textStyleOf(*data))),
      _iconTheme(new KestIconTheme(host, iconThemeOf(*data))) {
  apply(host);
}

// Text and icon styles are taken before data is moved into the theme, and apply comes last because
// it reads the theme's new data. The host is found again as the parent, so the scope must remain
// its child.
void KestThemeScope::setData(KestThemeData::Ptr data) {
  _textStyle->setValue(textStyleOf(*data));
  _iconTheme->setValue(iconThemeOf(*data));
  _theme->setData(std::move(data));
  apply(qobject_cast<QWidget *>(parent()));
}

void KestThemeScope::apply(QWidget *host) {
  const KestToolkitTheme toolkit = kestMaterialThemeFrom(*_theme->data());
  host->setPalette(toolkit.palette);
  // Starts from the host's current font so that only the family changes, not its size or weight.
  QFont font = host->font();
  font.setFamily(resolveFontFamily(toolkit.fontFamily));
  host->setFont(font);
}

} // namespace kest

#include "moc_theme_scope.cpp"
