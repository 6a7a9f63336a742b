#pragma once

// A test host set up as the studio's root is: the theme's background
// behind everything, body text in the foreground colour, and the overlay
// and hover surface that tooltips need.
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"
#include "tests/kest/support/kit_host.h"

#include <QPainter>

namespace tarnwick::test {

class StudioPage : public QWidget {
public:
  explicit StudioPage(QWidget *parent) : QWidget(parent) {
    setGeometry(parent->rect());
    lower();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (auto theme = kest::KestTheme::maybeOf(this, false))
      painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->background()));
  }
};

inline void prepareStudioHost(kest::test::KitHost &host) {
  new kest::KestOverlay(&host);
  new kest::KestMouseAreaSurface(&host);
  new StudioPage(&host);
  const kest::KestThemeData::Ptr theme = host.theme()->data();
  kest::TextStyle body = theme->textTheme()->p();
  body.color = theme->colorScheme()->foreground();
  host.textStyle()->setValue(body);
}

} // namespace tarnwick::test
