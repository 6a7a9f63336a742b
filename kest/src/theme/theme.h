#pragma once

#include "kest/src/theme/data.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/curves.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/inherited.h"

#include <chrono>

namespace kest {

// The kit theme of a subtree. Overlay entries reach their opener's theme
// through the logical parent chain. It also publishes the data's hover
// strategies to the gesture detectors below, which cannot read the theme.
class KestTheme : public KestInherited {
  Q_OBJECT
public:
  KestTheme(QWidget *host, KestThemeData::Ptr data);
  ~KestTheme() override;

  const KestThemeData::Ptr &data() const { return _data; }
  // Refreshes the dependants only when the new data is unequal.
  void setData(KestThemeData::Ptr data);

  static KestThemeData::Ptr maybeOf(const QWidget *widget, bool listen = true);
  // Throws KestError naming `widget` when no theme is above it.
  static KestThemeData::Ptr of(const QWidget *widget, bool listen = true);

  // For refreshes and event handlers, where a throw would end the program:
  // the listened theme, or null after a warning (once per widget class) so
  // the caller paints nothing.
  static KestThemeData::Ptr forWidget(const QWidget *widget);

  // "ClassName#objectName", the description `of` ends its error with.
  static QString describe(const QWidget *widget);

private:
  KestThemeData::Ptr _data;
  QPointer<KestHoverStrategiesProvider> _hoverStrategies;
};

// A KestTheme that tweens to new data from the value it shows.
class KestAnimatedTheme : public QObject {
  Q_OBJECT
public:
  KestAnimatedTheme(QWidget *host, KestThemeData::Ptr data,
                    std::chrono::milliseconds duration = std::chrono::milliseconds(200),
                    Curve curve = curves::linear);

  KestTheme *theme() const { return _theme; }
  const KestThemeData::Ptr &target() const { return _tween.end; }
  void setData(KestThemeData::Ptr data);
  // Shows `data` at once, ending a running tween.
  void jumpTo(KestThemeData::Ptr data);

private:
  void show(double t);

  KestTheme *_theme;
  KestAnimationController *_controller;
  Curve _curve;
  KestThemeDataTween _tween;
};

} // namespace kest
