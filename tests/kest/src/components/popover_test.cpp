#include "kest/src/components/popover.h"
#include "kest/src/theme/style.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(KestPopoverController, NotifiesOnlyOnChange) {
  KestPopoverController controller;
  int changed = 0;
  QObject::connect(&controller, &KestPopoverController::changed, [&] { ++changed; });
  controller.hide();
  EXPECT_EQ(changed, 0);
  controller.show();
  controller.show();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 1);
  controller.toggle();
  EXPECT_FALSE(controller.isOpen());
  controller.toggle();
  EXPECT_TRUE(controller.isOpen());
  EXPECT_EQ(changed, 3);
}

TEST(KestPopoverDecoration, OwnOverThemeFixedShadowsAndARingFreeSecondaryBorder) {
  const auto themeWide = KestDecoration::create({
      .secondaryBorder = KestBorder::create({.padding = EdgeInsets::directional(2, 3, 4, 5)}),
  });
  const auto popoverTheme = KestDecoration::create({
      .border = KestBorder::all({.color = Color(0xFF112233), .width = 1}),
      .color = Color(0xFFFFFFFF),
      .shadows = kestLargeShadows(),
  });
  const auto own = KestDecoration::create({.color = Color(0xFF000000)});

  const auto rtl = popoverPanelDecoration(themeWide, popoverTheme, own, TextDirection::rtl);
  EXPECT_EQ(rtl->color, Color(0xFF000000));
  EXPECT_EQ(rtl->border, popoverTheme->border);
  EXPECT_EQ(rtl->shadows, kestMediumShadows());
  ASSERT_TRUE(rtl->secondaryBorder);
  EXPECT_FALSE(rtl->secondaryBorder->hasBorder());
  EXPECT_TRUE(rtl->secondaryBorder->canMerge);
  EXPECT_EQ(rtl->secondaryBorder->padding, EdgeInsets::fromLTRB(4, 0, 2, 5));

  const auto plain = popoverPanelDecoration(nullptr, popoverTheme, nullptr, TextDirection::ltr);
  EXPECT_EQ(plain->color, Color(0xFFFFFFFF));
  EXPECT_EQ(plain->secondaryBorder->padding, std::nullopt);
}

} // namespace
} // namespace kest
