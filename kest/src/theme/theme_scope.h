#pragma once

#include "kest/src/theme/theme.h"

#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

namespace kest {

class KestDefaultTextStyle;
class KestIconTheme;

// The widget toolkit's own theme as a kit theme sets it; every setting not
// here keeps the toolkit's default.
struct KestToolkitTheme {
  // The text theme's family, as named there (resolved when applied).
  QString fontFamily;
  Brightness brightness = Brightness::light;
  // Window and base: background; window text, text and button text:
  // foreground; button: secondary; highlight: selection; bright text:
  // destructive; placeholder: muted foreground.
  QPalette palette;
  // From the separator theme.
  std::optional<Color> dividerColor;
  std::optional<double> dividerThickness;
  double iconSize = 16;
  Color iconColor;
  Color cursorColor;
  // Scroll bars in every state.
  double scrollbarThickness = 8;
  double scrollbarRadius = 999;
  Color scrollbarThumbColor;
  double scrollbarCrossAxisMargin = 1;
  double scrollbarMainAxisMargin = 1;
};

KestToolkitTheme kestMaterialThemeFrom(const KestThemeData &data);

// Installs on its host, from the outside in: the kit theme; the widget
// palette and font of kestMaterialThemeFrom; the text theme's `p` in the
// scheme's foreground as the default text style; icons of 16 in the
// foreground.
class KestThemeScope : public QObject {
  Q_OBJECT
public:
  KestThemeScope(QWidget *host, KestThemeData::Ptr data);

  KestTheme *theme() const { return _theme; }
  void setData(KestThemeData::Ptr data);

private:
  void apply(QWidget *host);

  KestTheme *_theme;
  KestDefaultTextStyle *_textStyle;
  KestIconTheme *_iconTheme;
};

} // namespace kest
