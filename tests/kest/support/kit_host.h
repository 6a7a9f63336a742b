#pragma once

#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

namespace kest::test {

// The default theme data of a scheme, with the studio's radius 8.
KestThemeData::Ptr themeFrom(const KestColorScheme::Colors &colors, Brightness brightness);
// Of the light and dark schemes of theme_fixtures.h, built once.
KestThemeData::Ptr lightTheme();
KestThemeData::Ptr darkTheme();

// A top-level widget that carries a kit theme and a default text style for
// the widgets under test.
class KitHost : public QWidget {
public:
  explicit KitHost(KestThemeData::Ptr theme = lightTheme(), QSize size = QSize(200, 100));

  KestTheme *theme() const { return _theme; }
  KestDefaultTextStyle *textStyle() const { return _textStyle; }

  // Paints the host (not a child: a widget with a graphics effect rendered
  // as the root paints nothing) at the ratio, over `background`.
  QImage render(double devicePixelRatio = 1.0, QColor background = Qt::transparent);

private:
  KestTheme *_theme;
  KestDefaultTextStyle *_textStyle;
};

// The colour at a logical point of an image rendered at any ratio.
QColor probe(const QImage &image, QPointF logical);
// How many pixels match.
int countPixels(const QImage &image, const std::function<bool(QColor)> &match);
bool isInk(QColor c); // visibly painted: alpha above 64
// The largest difference of one channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b);

} // namespace kest::test
