#pragma once

#include "kest/src/theme/theme.h"

class QWidget;

namespace kest {

class KestDefaultTextStyle;
class KestIconTheme;

// Installs on its host, from the outside in: the kit theme; the widget
// palette and font from it; the text theme's `p` in the scheme's foreground
// as the default text style; icons of 16 in the foreground.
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
