/*
 * Checks the arithmetic of a flex layout: where items go along the main and cross axis, how spare
 * room and rounding are shared out, and what sizes the layout asks for. Most tests call the layout
 * directly with a size or a width and compare whole-pixel rectangles, with nothing shown on
 * screen. Small helper widgets supply a fixed size, a height that depends on the width, or paint
 * outside the box. The last test renders a row, to show that paint overflow leaves the placing of
 * boxes alone.
 */
#include "kest/src/raw_components/flex_layout.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::FillWidget;

// A widget whose height is its area over its width.
class AreaWidget : public QWidget {
public:
  // The size policy and the override below both announce height for width, so a layout gets the
  // same answer whichever of them it asks.
  explicit AreaWidget(int area) : _area(area) {
    QSizePolicy p = sizePolicy();
    p.setHeightForWidth(true);
    setSizePolicy(p);
  }
  QSize sizeHint() const override { return QSize(100, _area / 100); }
  bool hasHeightForWidth() const override { return true; }
  // Rounds up so that the area always fits: 2000 at width 30 gives 67, not 66. A width of 0 or
  // less gives 0 instead of a division by zero.
  int heightForWidth(int w) const override { return w > 0 ? (_area + w - 1) / w : 0; }

private:
  int _area;
};

// Turns main and cross values into a rectangle, so that one table of expectations serves both
// axes. Main 44, cross 0 and size 40 by 20 give (44, 0, 40, 20) in a row and (0, 44, 20, 40) in a
// column.
QRect along(Axis axis, int main, int cross, int mainSize, int crossSize) {
  return axis == Axis::horizontal ? QRect(main, cross, mainSize, crossSize)
                                  : QRect(cross, main, crossSize, mainSize);
}

// The check runs over `boxes`, so an item without an expected box would go unchecked. Keep one
// entry in `boxes` for each entry in `flex`.
struct FlexCase {
  const char *name;
  MainAxisAlignment main;
  CrossAxisAlignment cross;
  // A flex of 0 leaves the item at its own size. Items with a higher flex share what is left, in
  // proportion.
  std::vector<std::pair<int, FlexFit>> flex; // per 40 by 20 item
  double spacing;
  // Expected (main start, main size, cross start, cross size) per item, in
  // a 300 by 60 layout.
  std::vector<std::array<int, 4>> boxes;
};

TEST(KestFlexLayout, PlacesRowsAndColumnsAlike) {
  const auto tight = FlexFit::tight;
  // Space between: 300 - 3 * 40 = 180 makes two gaps of 90, hence starts at 0, 130 and 260.
  // Centre: 40 + 20 + 40 = 100 leaves 200, half of it in front. Flex 1 with 2: 300 - 40 - 2 * 10 =
  // 240, split into 80 and 160. Loose: each share is 150, but the loose item takes only 40 of it
  // and the next item follows directly at 40.
  const std::vector<FlexCase> cases = {
      {"start", MainAxisAlignment::start, CrossAxisAlignment::start, {{0, tight}, {0, tight}}, 4,
       {{0, 40, 0, 20}, {44, 40, 0, 20}}},
      {"space between", MainAxisAlignment::spaceBetween, CrossAxisAlignment::center,
       {{0, tight}, {0, tight}, {0, tight}}, 0, {{0, 40, 20, 20}, {130, 40, 20, 20}, {260, 40, 20, 20}}},
      {"centre", MainAxisAlignment::center, CrossAxisAlignment::end, {{0, tight}, {0, tight}}, 20,
       {{100, 40, 40, 20}, {160, 40, 40, 20}}},
      {"stretch", MainAxisAlignment::end, CrossAxisAlignment::stretch, {{0, tight}}, 0,
       {{260, 40, 0, 60}}},
      {"flex 1 with 2", MainAxisAlignment::start, CrossAxisAlignment::start,
       {{1, tight}, {2, tight}, {0, tight}}, 10, {{0, 80, 0, 20}, {90, 160, 0, 20}, {260, 40, 0, 20}}},
      {"loose flex keeps its size", MainAxisAlignment::start, CrossAxisAlignment::start,
       {{1, FlexFit::loose}, {1, tight}}, 0, {{0, 40, 0, 20}, {40, 150, 0, 20}}},
  };
  for (Axis axis : {Axis::horizontal, Axis::vertical})
    for (const FlexCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (axis == Axis::horizontal ? " (row)" : " (column)"));
      // A new host and layout for each case, so no items are left over from the one before.
      QWidget host;
      auto *layout = new KestFlexLayout(axis, &host);
      layout->setMainAxisAlignment(c.main);
      layout->setCrossAxisAlignment(c.cross);
      layout->setSpacing(c.spacing);
      // The items turn with the axis, so they are 40 long on the main axis and 20 on the cross
      // axis either way.
      for (auto [flex, fit] : c.flex)
        layout->addWidget(new FillWidget(Qt::red, axis == Axis::horizontal ? QSize(40, 20)
                                                                           : QSize(20, 40)),
                          flex, fit);
      const QSize size = axis == Axis::horizontal ? QSize(300, 60) : QSize(60, 300);
      host.resize(size);
      layout->setGeometry(QRect(QPoint(), size));
      for (std::size_t k = 0; k < c.boxes.size(); ++k) {
        const auto &b = c.boxes[k];
        EXPECT_EQ(layout->itemAt(int(k))->widget()->geometry(), along(axis, b[0], b[2], b[1], b[3]))
            << "item " << k;
      }
    }
}

TEST(KestFlexLayout, RoundsEdgesSoGapsDoNotDrift) {
  QWidget host;
  auto *layout = new KestFlexLayout(Axis::horizontal, &host);
  layout->setMainAxisAlignment(MainAxisAlignment::spaceBetween);
  for (int k = 0; k < 7; ++k)
    layout->addWidget(new FillWidget(Qt::red, QSize(10, 10)));
  // Rounding each gap by itself to 5 would end the row at 70 + 6 * 5 = 100, one pixel short of
  // 101.
  const std::vector<QRect> boxes = layout->boxesFor(QSize(101, 10));
  // Between the items (101 - 70) / 6 = 5.1666: every gap is 5 or 6 and the
  // last item ends at the edge.
  for (std::size_t k = 1; k < boxes.size(); ++k) {
    // QRect's right() is the last pixel inside the rectangle, so the pixels between two items are
    // one fewer than the difference.
    const int gap = boxes[k].left() - boxes[k - 1].right() - 1;
    EXPECT_TRUE(gap == 5 || gap == 6) << gap;
    EXPECT_EQ(boxes[k].width(), 10);
  }
  // For the same reason the last pixel of a width of 101 is 100.
  EXPECT_EQ(boxes.back().right(), 100);
}

TEST(KestFlexLayout, HintsFollowTheItemsAndTheMainAxisSize) {
  QWidget host;
  auto *layout = new KestFlexLayout(Axis::horizontal, &host);
  layout->setSpacing(6);
  layout->addWidget(new FillWidget(Qt::red, QSize(40, 20)));
  layout->addWidget(new FillWidget(Qt::red, QSize(30, 28)));
  auto *hidden = new FillWidget(Qt::red, QSize(30, 50));
  layout->addWidget(hidden);
  hidden->hide();
  // 40 + 6 + 30 = 76, and 28 is the taller of the two heights. The hidden item adds neither its
  // size nor a second gap of 6.
  EXPECT_EQ(layout->sizeHint(), QSize(76, 28));
  EXPECT_TRUE(layout->expandingDirections() & Qt::Horizontal);
  layout->setMainAxisSize(MainAxisSize::min);
  // The main axis size changes only whether the layout wants to grow. The hint stays the same.
  EXPECT_FALSE(layout->expandingDirections() & Qt::Horizontal);
  EXPECT_EQ(layout->sizeHint(), QSize(76, 28));
}

TEST(KestFlexLayout, InAColumnARowOfMaximumSizeFillsTheWidthAndOneOfMinimumSizeItsContent) {
  QWidget host;
  auto *column = new KestFlexLayout(Axis::vertical, &host);
  column->setCrossAxisAlignment(CrossAxisAlignment::center);
  KestFlex *rows[2];
  for (MainAxisSize size : {MainAxisSize::min, MainAxisSize::max}) {
    auto *row = new KestFlex(Axis::horizontal);
    row->flexLayout()->setMainAxisSize(size);
    row->flexLayout()->addWidget(new FillWidget(Qt::red, QSize(40, 20)));
    column->addWidget(row);
    // Index 0 holds the row of minimum size, index 1 the row of maximum size.
    rows[size == MainAxisSize::max] = row;
  }
  host.resize(200, 100);
  column->setGeometry(QRect(0, 0, 200, 100));
  // The narrow row is centred, (200 - 40) / 2 = 80. The other wants to expand and so gets the
  // whole width, although the column centres its items.
  EXPECT_EQ(rows[0]->geometry(), QRect(80, 0, 40, 20));
  EXPECT_EQ(rows[1]->geometry(), QRect(0, 20, 200, 20));
}

TEST(KestFlexLayout, HeightForWidth) {
  QWidget host;
  auto *column = new KestFlexLayout(Axis::vertical, &host);
  column->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  column->setSpacing(10);
  column->addWidget(new AreaWidget(2000));
  column->addWidget(new FillWidget(Qt::red, QSize(40, 20)));
  ASSERT_TRUE(column->hasHeightForWidth());
  // Stretched to the full width, the area item is 2000 / 50 = 40 high here and 2000 / 200 = 10
  // below. The spacing and the fixed item stay 10 and 20.
  EXPECT_EQ(column->heightForWidth(50), 40 + 10 + 20);
  EXPECT_EQ(column->heightForWidth(200), 10 + 10 + 20);

  // A second host, because a widget can hold only one layout.
  QWidget rowHost;
  auto *row = new KestFlexLayout(Axis::horizontal, &rowHost);
  row->addWidget(new FillWidget(Qt::red, QSize(40, 20)));
  row->addWidget(new AreaWidget(3000), 1);
  // The flexible item gets 100 - 40 = 60 and is 50 high.
  EXPECT_EQ(row->heightForWidth(100), 50);
}

// Paints a ring `overflow` outside its box, the box itself in blue.
class RingWidget : public KestWidget {
public:
  // Set on construction, so the layout knows the overflow from the first time it places the
  // widget.
  explicit RingWidget(double overflow) { setPaintOverflow(QMarginsF(overflow, overflow, overflow, overflow)); }
  QSize sizeHint() const override { return QSize(40, 20); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    // Green goes over the whole widget first and blue over the box, so green stays visible only in
    // the overflow.
    p.fillRect(rect(), Qt::green);
    p.fillRect(box(), Qt::blue);
  }
};

TEST(KestFlexLayout, PlacesBoxesAndPaintsTheOverflowAtRatios1And2) {
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    test::KitHost host(test::lightTheme(), QSize(200, 60));
    auto *row = new KestFlex(Axis::horizontal, &host);
    row->flexLayout()->setSpacing(10);
    auto *ring = new RingWidget(2.5);
    row->flexLayout()->addWidget(ring);
    row->flexLayout()->addWidget(new FillWidget(Qt::red, QSize(40, 20)));
    KestWidget::placeBox(row, QRect(20, 20, 120, 20));
    row->flexLayout()->activate();
    // The box is where the layout put it; the widget is grown by 3 pixels.
    EXPECT_EQ(ring->geometry(), QRect(-3, -3, 46, 26));
    // An overflow of 2.5 is taken as 3, so the box starts on a whole pixel: 3 + 40 + 3 = 46 and 3
    // + 20 + 3 = 26. box() is relative to the widget itself.
    EXPECT_EQ(ring->box(), QRect(3, 3, 40, 20));
    // The ring is the first item, so it sticks out at the left, top and bottom. To its right it
    // ends at 43, well inside the row's 120, so nothing is added there.
    EXPECT_EQ(row->paintOverflow(), QMarginsF(3, 3, 0, 3));
    test::ManualClock::flush();
    // The row was first placed before its overflow was known. Placing the same box again grows the
    // widget around it: 20 - 3 = 17 and 120 + 3 = 123.
    KestWidget::placeBox(row, QRect(20, 20, 120, 20));
    EXPECT_EQ(row->geometry(), QRect(17, 17, 123, 26));
    EXPECT_EQ(row->box(), QRect(3, 3, 120, 20));
    const QImage image = host.render(ratio);
    // The points are the same at both ratios. The ring's box covers x 20 to 59, and the red item
    // starts at 20 + 40 + 10 = 70.
    EXPECT_EQ(test::probe(image, {18.5, 30}), QColor(Qt::green));
    EXPECT_EQ(test::probe(image, {20.5, 30}), QColor(Qt::blue));
    EXPECT_EQ(test::probe(image, {59.5, 30}), QColor(Qt::blue));
    EXPECT_EQ(test::probe(image, {70.5, 30}), QColor(Qt::red));
  }
}

} // namespace
} // namespace kest
