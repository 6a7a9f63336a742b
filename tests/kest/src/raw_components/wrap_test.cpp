/*
 * Checks how a wrapping layout splits fixed-size items into runs, along either axis, and the size
 * hints that follow from it.
 */
#include "kest/src/raw_components/wrap.h"
#include "tests/kest/src/utils/fill_widget.h"
#include "tests/kest/support/kit_host.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::FillWidget;

TEST(WrapTest, RunsBreakWhereTheNextItemWouldPassTheExtent) {
  const struct {
    Axis axis;
    QSize size;
    std::vector<QRect> boxes;
  } cases[] = {
      // 30 + 4 + 30 fits in 70, a third does not.
      {Axis::horizontal, QSize(70, 1000),
       {{0, 0, 30, 10}, {34, 0, 30, 20}, {0, 26, 30, 10}}},
      {Axis::horizontal, QSize(1000, 1000), {{0, 0, 30, 10}, {34, 0, 30, 20}, {68, 0, 30, 10}}},
      // Columns of 10 + 4 + 20 = 34 at most 40 high.
      {Axis::vertical, QSize(1000, 40), {{0, 0, 30, 10}, {0, 14, 30, 20}, {36, 0, 30, 10}}},
  };
  // A run is as thick as its thickest item: in the first case the second row starts at 20 + 6 =
  // 26, and in the last the second column starts at 30 + 6 = 36.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.axis) << " " << c.size.width());
    KestWrap wrap(c.axis);
    wrap.wrapLayout()->setSpacing(4);
    wrap.wrapLayout()->setRunSpacing(6);
    for (QSize s : {QSize(30, 10), QSize(30, 20), QSize(30, 10)})
      wrap.wrapLayout()->addWidget(new FillWidget(Qt::red, s));
    EXPECT_EQ(wrap.wrapLayout()->boxesFor(c.size), c.boxes);
  }
  KestWrap wrap(Axis::horizontal);
  wrap.wrapLayout()->setSpacing(4);
  wrap.wrapLayout()->setRunSpacing(6);
  for (int i = 0; i < 3; ++i)
    wrap.wrapLayout()->addWidget(new FillWidget(Qt::red, QSize(30, 10)));
  // The hint puts all the items in one run: 3 * 30 + 2 * 4 = 98.
  EXPECT_EQ(wrap.sizeHint(), QSize(98, 10));
  // Two runs of 10 with 6 between them.
  EXPECT_EQ(wrap.heightForWidth(70), 26);
  // Three runs of 10 and two gaps of 6 make 42.
  EXPECT_EQ(wrap.heightForWidth(20), 42); // an item per run, cut to the width
}

} // namespace
} // namespace kest
