// Shadows painted by a kit widget that lies away from its window's origin:
// the widget's painter is offset into the window and scaled to the ratio of
// what it is drawn into, which must not cut the shadows.
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/shadow.h"
#include "tests/kest/support/colors.h"
#include "tests/kest/support/kit_host.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kest {
namespace {

// A kit widget that paints one decoration in its box, its shadows in its
// paint overflow.
class DecoratedBox : public KestWidget {
public:
  DecoratedBox(Decoration::Ptr decoration, double overflow, QWidget *parent)
      : KestWidget(parent), _decoration(std::move(decoration)) {
    setPaintOverflow(QMarginsF(overflow, overflow, overflow, overflow));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    _decoration->paint(painter, QRectF(box()), TextDirection::ltr);
  }

private:
  Decoration::Ptr _decoration;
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
  Decoration::Ptr decoration;
  double extent; // how far its shadows reach beyond the box
  QRect box;     // in the window
};

// The window painted with the decoration's widget at its box, and the
// decoration painted straight onto an image at the same place.
struct Painted {
  QImage window, expected;
};

Painted paintBoth(const Case &c, double ratio) {
  const QSize size(320, 200);
  test::KitHost host(test::lightTheme(), size);
  auto *widget = new DecoratedBox(c.decoration, std::ceil(c.extent) + 1, &host);
  KestWidget::placeBox(widget, c.box);
  host.show();
  Painted out{host.render(ratio), QImage(size * ratio, QImage::Format_ARGB32_Premultiplied)};
  out.expected.setDevicePixelRatio(ratio);
  out.expected.fill(Qt::transparent);
  QPainter painter(&out.expected);
  c.decoration->paint(painter, QRectF(c.box), TextDirection::ltr);
  return out;
}

int alphaAt(const QImage &image, QPointF logical) { return test::probe(image, logical).alpha(); }

TEST(ShadowReachTest, WidgetAwayFromTheOriginPaintsItsWholeShadow) {
  const BoxShadow soft{kBlack, {0, 4}, 10, 0};
  // Each widget lies away from the window's origin; the one near the edge
  // partly outside it, and it and the outer shadow's at half a pixel at 1.5x.
  const Case cases[] = {
      {"box shadow", boxWithShadow(soft), outerShadowExtent({soft}), QRect(110, 70, 100, 40)},
      {"box shadow near the edge", boxWithShadow(soft), outerShadowExtent({soft}),
       QRect(19, 9, 100, 40)},
      {"outer shadow",
       KestShadowDecoration::box(std::nullopt, std::nullopt, BorderRadius::circular(8),
                                 makeShadows({soft})),
       outerShadowExtent({soft}), QRect(111, 71, 100, 40)},
      {"layer too large to keep", longStadium(), outerShadowExtent({soft}),
       QRect(-150000 + 210, 70, 150000, 40)},
  };
  for (const Case &c : cases) {
    for (double ratio : {1.0, 1.5, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << ratio << "x");
      const Painted p = paintBoth(c, ratio);
      int largest = 0;
      for (int y = 0; y < p.window.height(); ++y)
        for (int x = 0; x < p.window.width(); ++x)
          largest = std::max(
              largest, std::abs(qAlpha(p.window.pixel(x, y)) - qAlpha(p.expected.pixel(x, y))));
      EXPECT_LE(largest, 1) << "the widget's shadow differs from the decoration's";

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

} // namespace
} // namespace kest
