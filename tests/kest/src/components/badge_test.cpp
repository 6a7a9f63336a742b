/*
 * Checks a badge's fill, size, label style, hover fill and cursor against the theme. Fills are
 * sampled from rendered images at points in the left padding, where the label cannot cover them.
 * Hover is driven by events sent straight to the widget, so the position of the real mouse plays
 * no part in switching it.
 */
#include "kest/src/components/badge.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/screenshot.h"
#include "tests/kest/support/colors.h"

#include <QApplication>
#include <QEnterEvent>

#include <gtest/gtest.h>

namespace kest {
namespace {


// Resizes the badge to its hint by hand, so a test can place and render it without a layout.
KestBadge *badge(QWidget *host, KestBadgeProps props, const QString &label = QStringLiteral("Badge")) {
  auto *b = new KestBadge(props, new KestText({.text = label}), host);
  b->resize(b->sizeHint());
  return b;
}

// sendEvent delivers before it returns and does not take ownership, so the events can live on the
// stack and the hover state can be read right after the call.
void hover(QWidget *w, bool in) {
  if (in) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
  }
}

TEST(BadgeTest, VariantFillsInBothThemes) {
  const KestBadgeVariant variants[] = {KestBadgeVariant::primary, KestBadgeVariant::secondary,
                                       KestBadgeVariant::outline, KestBadgeVariant::destructive};
  const auto shots = test::screenshots(QStringLiteral("variants"), QSize(120, 130),
                                       [&](test::KitHost &host) {
                                         std::vector<QWidget *> all;
                                         for (KestBadgeVariant v : variants)
                                           all.push_back(badge(&host, {.variant = v}));
                                         test::stackChildren(all);
                                       });
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = brightness == Brightness::dark ? test::darkTheme() : test::lightTheme();
    for (double ratio : {1.0, 2.0}) {
      const QImage &image = shots.at(brightness, ratio);
      // Follows the stacking of the builder above, so the variants must be walked in the same
      // order. A badge is 20 high with a gap of 8, which puts the rows at 8, 36, 64 and 92.
      int y = 8;
      for (KestBadgeVariant v : variants) {
        SCOPED_TRACE(tarnwick::enumName(v).toStdString());
        const auto fill = theme->badgeTheme(v)->backgroundColor;
        // The middle of the left end's padding, clear of the label.
        const QColor at = test::probe(image, {8.0 + 5, y + 10.0});
        // The outline badge has no fill at all.
        EXPECT_TRUE(test::closeTo(at, test::over(fill, theme->colorScheme()->background())))
            << at.name(QColor::HexArgb).toStdString();
        y += 20 + 8;
      }
    }
  }
  // The badge is its label plus the theme's padding: 8 each side, 2 above
  // and below a 16-pixel line.
  test::KitHost host;
  KestBadge *primary = badge(&host, {});
  const KestText *label = static_cast<KestText *>(primary->child());
  EXPECT_EQ(primary->sizeHint(), label->sizeHint() + QSize(16, 4));
  EXPECT_EQ(label->resolvedStyle().color, test::lightTheme()->colorScheme()->primaryForeground());
  EXPECT_EQ(label->resolvedStyle().fontSize, 12);
}

TEST(BadgeTest, HoverFromEnterAndLeave) {
  test::KitHost host(test::lightTheme(), QSize(200, 60));
  // The two badges sit at x 0 and x 100, so the probes at 5 and 105 both fall 5 pixels into a
  // badge, inside its 8 pixels of padding. The own hover colour has to win over the theme's.
  KestBadge *own = badge(&host, {.hoverBackgroundColor = kRed});
  KestBadge *outline = badge(&host, {.variant = KestBadgeVariant::outline});
  outline->move(100, 0);
  host.show();
  const QColor primary = QColor::fromRgba(test::lightTheme()->colorScheme()->primary().value());
  EXPECT_EQ(test::probe(host.render(), {5, 10}), primary);
  hover(own, true);
  hover(outline, true);
  EXPECT_TRUE(own->isHovered());
  QImage image = host.render();
  EXPECT_EQ(test::probe(image, {5, 10}), QColor(255, 0, 0));
  // No hover fill in the theme: still nothing while hovered.
  EXPECT_EQ(test::probe(image, {105, 10}).alpha(), 0);
  hover(own, false);
  EXPECT_EQ(test::probe(host.render(), {5, 10}), primary);
}

TEST(BadgeTest, CursorOnlyWhenTheThemeNamesOne) {
  test::KitHost plainHost;
  // Qt sets WA_SetCursor once a widget is given a cursor of its own. Without it the badge shows
  // its parent's cursor, which a needless setCursor would override.
  EXPECT_FALSE(badge(&plainHost, {})->testAttribute(Qt::WA_SetCursor));
  auto theme = test::lightTheme()->copyWith(
      {.primaryBadgeTheme = KestBadgeTheme::create({.cursor = MouseCursor::click})});
  test::KitHost host(theme);
  EXPECT_EQ(badge(&host, {})->cursor().shape(), Qt::PointingHandCursor);
}

} // namespace
} // namespace kest
