#pragma once

// Screenshots of kit components for people to look at: each is rendered in
// the light and the dark test theme at device pixel ratios 1 and 2 and
// written as PNG files, never compared, opaque on the scheme's background.
// Tests probe the images it answers.
#include "tests/kest/support/kit_host.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace kest::test {

struct Shot {
  Brightness brightness = Brightness::light;
  double devicePixelRatio = 1;
  QImage image;
  QString path; // where it was written
};

struct Shots {
  std::vector<Shot> shots; // light @1, light @2, dark @1, dark @2
  const QImage &at(Brightness brightness, double devicePixelRatio) const;
};

// Puts the components on the host (children, or a layout on it).
using ShotBuilder = std::function<void(KitHost &host)>;

// The light and the dark theme of the shots; absent ones are the kit's test
// themes.
struct ShotThemes {
  KestThemeData::Ptr light;
  KestThemeData::Ptr dark;
};

// Builds the components on a fresh, shown `size` host per theme and renders
// it at both ratios into `<dir>/<test suite>/<name>-<light|dark>@<ratio>x.png`.
// `prepare`, when given, runs on each host after it is shown and before it
// is rendered (hover, focus, animation time).
Shots screenshots(const QString &name, QSize size, const ShotBuilder &build,
                  const ShotBuilder &prepare = {}, const ShotThemes &themes = {});

// KEST_SCREENSHOT_DIR when set, else `<build>/screenshots`.
QString screenshotDir();

// Places the widgets' boxes top to bottom at their size hints (the height
// for that width where they have one), `gap` apart, inside a `margin` that
// leaves room for rings and shadows; `width`, when given, is every box's.
void stackChildren(const std::vector<QWidget *> &widgets, int gap = 8, int margin = 8,
                   int width = 0);

} // namespace kest::test
