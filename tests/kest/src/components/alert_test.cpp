/*
 * Checks where an alert puts its icon, title, description and bottom content, and which colours
 * and text styles it resolves. Alerts are parented to a test host, given a width of 300 where
 * layout matters, and examined in two ways: by asking the widgets for their geometry and style,
 * and by sampling rendered images in both brightnesses. Layout is read after the host has been
 * shown and flushed.
 */
#include "kest/src/components/alert.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

const IconData kInfo{0xE0F9};

// Builds a fresh icon on each call, so findChild on an alert finds its own one. The host is passed
// as the parent, which ties the alert's lifetime to it.
KestAlert *alert(QWidget *host, KestAlertProps props, QWidget *bottom = nullptr) {
  auto *a = new KestAlert(std::move(props), new KestIcon({.icon = kInfo}), bottom, host);
  return a;
}

TEST(AlertTest, TitleDescriptionAndBottom) {
  test::KitHost host(test::lightTheme(), QSize(320, 200));
  KestAlert *plain = alert(&host, {.description = QStringLiteral("Only a description")});
  auto *extra = new KestText({.text = QStringLiteral("More")});
  KestAlert *full = alert(&host,
                          {.title = QStringLiteral("Heads up"),
                           .description = QStringLiteral("Something happened")},
                          extra);
  // The height depends on how the text wraps, so heightForWidth is asked with the same 300 that
  // the box is given.
  KestWidget::placeBox(plain, QRect(10, 10, 300, plain->heightForWidth(300)));
  KestWidget::placeBox(full, QRect(10, 80, 300, full->heightForWidth(300)));
  host.show();
  test::ManualClock::flush();

  // The title widget exists even when no title was given, but is hidden. The host must be shown
  // first: isVisible is false for every child of a hidden window, so the two checks could not
  // differ.
  EXPECT_FALSE(plain->titleText()->isVisible());
  EXPECT_TRUE(full->titleText()->isVisible());
  // The description sits beside the icon: the frame's padding 10, the
  // 16-pixel icon and its end padding 8.
  const auto inBox = [](KestAlert *a, QWidget *w) { return w->mapTo(a, QPoint(0, 0)) - a->box().topLeft(); };
  const QPoint description = inBox(plain, plain->descriptionText());
  EXPECT_EQ(description.x(), 10 + 16 + 8);
  EXPECT_EQ(description.y(), 8);
  // The bottom content spans the alert inside its frame.
  EXPECT_EQ(extra->width(), 300 - 2 * 10);
  EXPECT_GT(inBox(full, extra).y(), inBox(full, full->descriptionText()).y());
  EXPECT_EQ(inBox(full, extra).x(), 10);

  const auto &scheme = *test::lightTheme()->colorScheme();
  EXPECT_EQ(full->titleText()->resolvedStyle().fontWeight, FontWeight::w500);
  EXPECT_EQ(full->titleText()->resolvedStyle().color, scheme.cardForeground());
  auto *icon = static_cast<KestIcon *>(plain->findChild<KestIcon *>());
  EXPECT_EQ(icon->look().size, 16);
  EXPECT_EQ(icon->look().color, scheme.cardForeground());
}

TEST(AlertTest, DestructiveDiffersOnlyByItsTheme) {
  QRect destructiveBox;
  const auto shots = test::screenshots(QStringLiteral("variants"), QSize(320, 160),
                                       [&](test::KitHost &host) {
                                         std::vector<QWidget *> all;
                                         for (auto v : {KestAlertVariant::primary,
                                                        KestAlertVariant::destructive}) {
                                           KestAlert *a = alert(
                                               &host, {.variant = v,
                                                       .title = QStringLiteral("Heads up"),
                                                       .description =
                                                           QStringLiteral("Something happened")});
                                           all.push_back(a);
                                         }
                                         test::stackChildren(all, 8, 10, 300);
                                         // Copied out because the contrast check runs after the
                                         // builder has returned. The rectangle is in logical
                                         // pixels.
                                         destructiveBox = all.back()->geometry();
                                       });
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const auto theme = b == Brightness::dark ? test::darkTheme() : test::lightTheme();
    // At ratio 2 the one-pixel border covers two image pixels, while probe positions stay in
    // logical pixels.
    const QImage &image = shots.at(b, 2);
    // Both frames are the card fill inside a one-pixel border.
    EXPECT_TRUE(test::closeTo(test::probe(image, {10.5, 30}), theme->colorScheme()->border()));
    EXPECT_TRUE(test::closeTo(test::probe(image, {200, 14}), theme->colorScheme()->card()));
    // The dark destructive title and description read on the card: WCAG
    // AA. (The light red is the studio's own, kept as it is.)
    const QRect inside(destructiveBox.topLeft() * 2 + QPoint(4, 4), destructiveBox.size() * 2 - QSize(8, 8));
    // The rectangle is in image pixels, hence the doubling. The inset of 4 on each side keeps the
    // border, 2 image pixels wide here, out of the measurement: a box 300 wide gives 600 - 8 =
    // 592.
    if (b == Brightness::dark) {
      EXPECT_GE(test::inkContrast(image, inside, theme->colorScheme()->card()), 4.5);
    }
  }
  test::KitHost host;
  KestAlert *destructive = alert(&host, {.variant = KestAlertVariant::destructive,
                                         .description = QStringLiteral("Failed")});
  const auto &scheme = *test::lightTheme()->colorScheme();
  EXPECT_EQ(destructive->findChild<KestIcon *>()->look().color, scheme.destructive());
  EXPECT_EQ(destructive->descriptionText()->resolvedStyle().color,
            scheme.destructive().withOpacity(0.9));
  // The decorator has to hold the decoration the look resolved, or the painted frame and the
  // reported look would differ.
  EXPECT_EQ(destructive->look().decoration, destructive->decorator()->decoration());
}

} // namespace
} // namespace kest
