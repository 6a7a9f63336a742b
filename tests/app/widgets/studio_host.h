#pragma once

// A test host set up as the studio's root is: the theme's background
// behind everything, body text in the foreground colour, and the overlay
// and hover surface that tooltips need.
#include "app/theme/app_theme.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QTest>

#include <memory>
#include <vector>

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

// What reads focused on the bus under `widget`'s interface: its showing
// objects whose state says focused, in tree order.
inline void focusedOnTheBus(QAccessibleInterface *iface, std::vector<QAccessibleInterface *> &found, int depth = 0) {
  if (!iface || depth > 40 || iface->state().invisible)
    return;
  if (iface->state().focused)
    found.push_back(iface);
  for (int i = 0; i < iface->childCount(); ++i)
    focusedOnTheBus(iface->child(i), found, depth + 1);
}
inline std::vector<QAccessibleInterface *> focusedOnTheBus(QWidget *widget) {
  std::vector<QAccessibleInterface *> found;
  focusedOnTheBus(QAccessible::queryAccessibleInterface(widget), found);
  return found;
}

// A prepared host on the manual clock; `start` shows it and parks the
// pointer in its corner.
struct StudioScene {
  explicit StudioScene(kest::KestThemeData::Ptr theme = buildLightTheme(),
                       QSize size = QSize(400, 240))
      : host(std::move(theme), size) {
    prepareStudioHost(host);
  }
  void start() {
    host.show();
    kest::test::ManualClock::flush();
    pointer = std::make_unique<kest::test::Pointer>(&host);
    pointer->moveTo({1, 1});
  }
  // Drops the focus that showing gave the first control.
  static void clearFocus() {
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
  }
  // A key where the focus is, as the window system sends it (the host when
  // nothing has the focus).
  void press(Qt::Key key) {
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(&host), key);
  }
  // What a screen reader names the focus, or "nothing".
  static QString focusName() {
    QWidget *focus = QApplication::focusWidget();
    return focus ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name) : QStringLiteral("nothing");
  }
  // The centre of a widget's box in the host.
  QPointF centreOf(QWidget *w) const {
    return QPointF(w->mapTo(&host, kest::KestWidget::boxGeometry(w).center() - w->pos()));
  }
  const kest::KestColorScheme &scheme() const { return *host.theme()->data()->colorScheme(); }

  kest::test::ManualClock clock;
  kest::test::KitHost host;
  std::unique_ptr<kest::test::Pointer> pointer;
};

} // namespace tarnwick::test
