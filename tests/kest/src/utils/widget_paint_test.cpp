// What a kit widget that lies away from its window's origin paints: its
// painter is offset into the window and scaled to the ratio of what it is
// drawn into, which must neither cut its shadows nor coarsen or shift its
// masked layers.
#include "kest/src/utils/border.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/shadow.h"
#include "tests/kest/support/colors.h"
#include "tests/kest/support/kit_host.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace kest {
namespace {

// Paints a box, straight onto an image or as a kit widget's content.
using BoxPaint = std::function<void(QPainter &, const QRectF &box)>;

BoxPaint decorated(Decoration::Ptr decoration) {
  return [decoration](QPainter &painter, const QRectF &box) {
    decoration->paint(painter, box, TextDirection::ltr);
  };
}

// A kit widget that paints its box, its shadows in its paint overflow.
class PaintedBox : public KestWidget {
public:
  PaintedBox(BoxPaint paint, double overflow, QWidget *parent)
      : KestWidget(parent), _paint(std::move(paint)) {
    setPaintOverflow(QMarginsF(overflow, overflow, overflow, overflow));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    _paint(painter, QRectF(box()));
  }

private:
  BoxPaint _paint;
};

Decoration::Ptr boxWithShadow(BoxShadow shadow) {
  auto box = std::make_shared<BoxDecoration>();
  box->boxShadow = makeShadows({shadow});
  return box;
}

// A stadium so long that its whole shadow layer is more than the cache
// keeps, so only the part the painter reaches is made.
Decoration::Ptr longStadium() {
  auto stadium = std::make_shared<ShapeDecoration>();
  stadium->shape.kind = ShapeBorder::Kind::stadium;
  return std::make_shared<KestShadowDecoration>(stadium,
                                                makeShadows({BoxShadow{kBlack, {0, 4}, 10, 0}}));
}

struct Case {
  const char *name;
  BoxPaint paint;
  double extent; // how far its shadows reach beyond the box
  QRect box;     // in the window
};

// The window painted with the case's widget at its box, and the box
// painted straight onto an image at the same place.
struct Painted {
  QImage window, expected;
};

Painted paintBoth(const Case &c, double ratio) {
  const QSize size(320, 200);
  test::KitHost host(test::lightTheme(), size);
  auto *widget = new PaintedBox(c.paint, std::ceil(c.extent) + 1, &host);
  KestWidget::placeBox(widget, c.box);
  host.show();
  Painted out{host.render(ratio), QImage(size * ratio, QImage::Format_ARGB32_Premultiplied)};
  out.expected.setDevicePixelRatio(ratio);
  out.expected.fill(Qt::transparent);
  QPainter painter(&out.expected);
  c.paint(painter, QRectF(c.box));
  return out;
}

// The largest difference of a channel between the two, premultiplied.
int largestDifference(const Painted &p) {
  int largest = 0;
  for (int y = 0; y < p.window.height(); ++y)
    for (int x = 0; x < p.window.width(); ++x) {
      const QRgb a = p.window.pixel(x, y), b = p.expected.pixel(x, y);
      for (int shift : {0, 8, 16, 24})
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
  return largest;
}

int alphaAt(const QImage &image, QPointF logical) { return test::probe(image, logical).alpha(); }

TEST(ShadowReachTest, WidgetAwayFromTheOriginPaintsItsWholeShadow) {
  const BoxShadow soft{kBlack, {0, 4}, 10, 0};
  // Each widget lies away from the window's origin; the one near the edge
  // partly outside it, and it and the outer shadow's at half a pixel at 1.5x.
  const Case cases[] = {
      {"box shadow", decorated(boxWithShadow(soft)), outerShadowExtent({soft}),
       QRect(110, 70, 100, 40)},
      {"box shadow near the edge", decorated(boxWithShadow(soft)), outerShadowExtent({soft}),
       QRect(19, 9, 100, 40)},
      {"outer shadow",
       decorated(KestShadowDecoration::box(std::nullopt, std::nullopt, BorderRadius::circular(8),
                                           makeShadows({soft}))),
       outerShadowExtent({soft}), QRect(111, 71, 100, 40)},
      {"layer too large to keep", decorated(longStadium()), outerShadowExtent({soft}),
       QRect(-150000 + 210, 70, 150000, 40)},
  };
  for (const Case &c : cases) {
    for (double ratio : {1.0, 1.5, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << ratio << "x");
      const Painted p = paintBoth(c, ratio);
      EXPECT_LE(largestDifference(p), 1) << "the widget's shadow differs from the decoration's";

      // Beyond each side the window shows whole, the shadow fades smoothly
      // from the box to nothing at its reach (a long box's right end only).
      const QRectF box(c.box);
      const QRectF window(QPointF(), QSizeF(p.window.deviceIndependentSize()));
      const double x = box.width() < window.width() ? box.center().x() : box.right() - 20;
      struct Side {
        QPointF edge, out;
      };
      std::vector<Side> sides;
      for (Side side : {Side{{box.right(), box.center().y()}, {1, 0}},
                        Side{{box.left(), box.center().y()}, {-1, 0}},
                        Side{{x, box.top()}, {0, -1}}, Side{{x, box.bottom()}, {0, 1}}})
        if (window.contains(side.edge) && window.contains(side.edge + side.out * (c.extent + 1)))
          sides.push_back(side);
      EXPECT_GE(sides.size(), 2u);
      for (const Side &side : sides) {
        // Alphas every half unit outward, from just beyond the box.
        std::vector<int> profile;
        for (double d = 0.5; d < c.extent + 1; d += 0.5)
          profile.push_back(alphaAt(p.window, side.edge + side.out * d));
        const bool fades = std::is_sorted(profile.rbegin(), profile.rend()) &&
                           profile.front() > 20 && profile.back() <= 2;
        EXPECT_TRUE(fades) << "beyond " << side.edge.x() << "," << side.edge.y() << ": "
                           << testing::PrintToString(profile);
      }
    }
  }
}

// A masked layer is made at the ratio of the image the widget is rendered
// into and on that image's pixel grid, which the widget's origin misses at
// 1.5x, so it is neither scaled up from fewer pixels nor resampled.
TEST(MaskedLayerTest, WidgetRenderedIntoAnImageMatchesThePaintOnTheImage) {
  auto mixed = std::make_shared<BoxDecoration>();
  mixed->border = KestBoxBorder(BoxBorder{{kRed, 3}, {kBlue, 3}, {kBlue, 3}, {kBlue, 3}});
  mixed->borderRadius = BorderRadius::circular(12);
  // A disc with a hole: the mask's edge and the content's curved edges
  // both show the resolution.
  const BoxPaint holed = [](QPainter &painter, const QRectF &box) {
    QPainterPath hole;
    hole.addEllipse(box.center(), box.height() / 4, box.height() / 4);
    paintMasked(painter, box, hole, MaskMode::keepOutside, [&](QPainter &layer) {
      layer.setBrush(QColor(0, 128, 0));
      layer.setPen(Qt::NoPen);
      layer.drawEllipse(box.center(), box.height() / 2, box.height() / 2);
    });
  };
  // The widgets lie a unit outside their boxes, at odd places in the window.
  const Case cases[] = {
      {"rounded border of mixed colours", decorated(mixed), 0, QRect(112, 72, 100, 40)},
      {"masked disc", holed, 0, QRect(32, 20, 60, 60)},
  };
  for (const Case &c : cases) {
    for (double ratio : {1.0, 1.5, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << ratio << "x");
      EXPECT_LE(largestDifference(paintBoth(c, ratio)), 1)
          << "the widget's layer differs from the one painted on the image";
    }
  }
}

} // namespace
} // namespace kest
