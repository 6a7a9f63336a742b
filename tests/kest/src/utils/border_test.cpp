#include "kest/src/utils/border.h"
#include "tests/kest/support/colors.h"

#include <gtest/gtest.h>

namespace kest {
namespace {


TEST(KestBorderTest, ReplacingBorderWinsWhole) {
  auto border = KestBorder::all({.color = kBlue, .width = 1});
  auto none = KestBorder::none();
  EXPECT_EQ(border->merge(none), none);
  EXPECT_EQ(border->merge(nullptr), border);
}

TEST(KestBorderTest, MergeSideBySide) {
  auto topOnly = KestBorder::create({.padding = EdgeInsets::all(4), .top = KestBorderSide{.width = 1}});
  auto merged = topOnly->merge(KestBorder::all({.color = kRed, .radius = BorderRadius::circular(6)}));
  EXPECT_EQ(merged->top, (KestBorderSide{.color = kRed, .width = 1}));
  EXPECT_EQ(merged->right, (KestBorderSide{.color = kRed}));
  EXPECT_EQ(merged->left, (KestBorderSide{.color = kRed}));
  EXPECT_EQ(merged->padding, EdgeInsets::all(4));
  EXPECT_EQ(merged->radius, BorderRadius::circular(6));
  EXPECT_TRUE(merged->canMerge);
}

TEST(KestBorderTest, LerpTowardAbsentHalvesWidthsAndOffset) {
  auto border = KestBorder::create(
      {.top = KestBorderSide{.color = kRed, .width = 2}, .offset = 3}, false);
  auto half = KestBorder::lerp(border, nullptr, 0.5);
  EXPECT_EQ(half->top->width, 1);
  EXPECT_EQ(half->offset, 1.5);
  EXPECT_EQ(half->right, std::nullopt);
  EXPECT_FALSE(half->canMerge);
  EXPECT_EQ(KestBorder::lerp(nullptr, nullptr, 0.5), nullptr);
  EXPECT_EQ(KestBorder::lerp(border, border, 0.5), border);
}

TEST(KestBorderTest, HasBorderTable) {
  struct Case {
    KestBorder::Ptr border;
    bool expected;
  };
  const Case cases[] = {
      {KestBorder::all({.width = 0}), false},
      {KestBorder::create({.left = KestBorderSide{.width = 0.5}}), true},
      {KestBorder::create({.left = KestBorderSide{.width = NAN}}), true},
      {KestBorder::create({.top = KestBorderSide{.color = kRed}}), false},
      {KestBorder::create(), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.border->hasBorder(), c.expected) << c.border->toString().toStdString();
}

TEST(KestBorderTest, EqualityHashAndText) {
  auto a = KestBorder::all({.color = kRed, .width = 1});
  auto b = KestBorder::all({.color = kRed, .width = 1});
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(*a == *a->copyWith({}, false));
  EXPECT_EQ(KestBorder::create({.offset = 3})->toString(),
            QStringLiteral("KestBorder(canMerge: true, padding: null, radius: null, top: null, "
                           "right: null, bottom: null, left: null, offset: 3.0)"));
}

TEST(KestBorderSideTest, ToBorderSide) {
  auto none = KestBorderSide{.color = kRed, .width = 0}.toBorderSide();
  EXPECT_EQ(none.style, BorderStyle::none);
  EXPECT_EQ(none.width, 0);
  auto solid = KestBorderSide{.width = 2}.toBorderSide();
  EXPECT_EQ(solid, (BorderSide{kTransparent, 2, BorderStyle::solid, -1}));
  auto box = KestBorder::create({.top = KestBorderSide{.color = kRed, .width = 1}})->toBorder();
  EXPECT_EQ(box.top.color, kRed);
  EXPECT_EQ(box.left, BorderSide::none());
}

TEST(KestBoxBorderTest, WhichBordersTheToolkitCanRound) {
  BorderSide red{kRed, 1}, blue{kBlue, 1};
  struct Case {
    BoxBorder border;
    bool safe;
  };
  const Case cases[] = {
      {BoxBorder{red, blue, blue, blue}, false},
      {BoxBorder{red, {kRed, 2}, {kRed, 3}, red}, true},
      {BoxBorder{red, {kRed, 0}, red, red}, false},
      {BoxBorder::all(red), true},
      {BoxBorder{}, true},
      {BoxBorder{red, BorderSide::none(), red, BorderSide::none()}, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KestBoxBorder(c.border).radiusSafeForSuper(), c.safe);
}

TEST(KestOutwardBorderPainterTest, ShouldRepaint) {
  KestBoxBorder ring(BoxBorder::all({kRed, 3}));
  KestOutwardBorderPainter a(ring, 3, BorderRadius::circular(13), TextDirection::ltr);
  EXPECT_FALSE(a.shouldRepaint(a));
  KestOutwardBorderPainter nan(ring, NAN, BorderRadius::circular(13), TextDirection::ltr);
  EXPECT_TRUE(nan.shouldRepaint(nan));
  KestOutwardBorderPainter rtl(ring, 3, BorderRadius::circular(13), TextDirection::rtl);
  EXPECT_TRUE(rtl.shouldRepaint(a));
}

} // namespace
} // namespace kest
