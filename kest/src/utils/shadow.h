#pragma once

#include "kest/src/utils/border.h"
#include "kest/src/utils/box_shadow.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/shape_border.h"

#include <QPainterPath>
#include <QRectF>

#include <memory>
#include <optional>

class QPainter;

namespace kest {

// A toolkit decoration: what a box paints behind its content.
class Decoration {
public:
  using Ptr = std::shared_ptr<const Decoration>;
  virtual ~Decoration() = default;

  virtual EdgeInsets padding() const { return {}; }
  // Whether painting is costly enough to be worth caching (shadows).
  virtual bool isComplex() const { return false; }
  virtual QPainterPath clipPath(const QRectF &rect, TextDirection direction) const = 0;
  virtual bool hitTest(Size size, Offset position, TextDirection direction) const;
  virtual void paint(QPainter &painter, const QRectF &rect, TextDirection direction) const = 0;
  virtual bool equals(const Decoration &other) const = 0;
  virtual std::size_t hash() const = 0;

  // Interpolation from `a` to this decoration, or from this one to `b`;
  // null when this type cannot blend with the other.
  virtual Ptr lerpFrom(const Ptr &a, double t) const { return nullptr; }
  virtual Ptr lerpTo(const Ptr &b, double t) const { return nullptr; }
  // Asks both sides, else switches at the half-way point.
  static Ptr lerp(const Ptr &a, const Ptr &b, double t);
};

// A box with fill colour, border, corner radii, own shadows and shape.
class BoxDecoration final : public Decoration {
public:
  std::optional<Color> color;
  std::optional<KestBoxBorder> border;
  std::optional<BorderRadius> borderRadius;
  ShadowList boxShadow;
  BoxShape shape = BoxShape::rectangle;

  bool isComplex() const override { return boxShadow && !boxShadow->empty(); }
  QPainterPath clipPath(const QRectF &rect, TextDirection direction) const override;
  void paint(QPainter &painter, const QRectF &rect, TextDirection direction) const override;
  bool equals(const Decoration &other) const override;
  std::size_t hash() const override;
  Ptr lerpFrom(const Ptr &a, double t) const override;
  Ptr lerpTo(const Ptr &b, double t) const override;
  // The toolkit's box-decoration interpolation (an absent side scales).
  static std::shared_ptr<const BoxDecoration> lerp(const BoxDecoration *a, const BoxDecoration *b,
                                                   double t);
};

// A fill in the outline of a shape border.
class ShapeDecoration final : public Decoration {
public:
  std::optional<Color> color;
  ShapeBorder shape;

  QPainterPath clipPath(const QRectF &rect, TextDirection direction) const override;
  void paint(QPainter &painter, const QRectF &rect, TextDirection direction) const override;
  bool equals(const Decoration &other) const override;
  std::size_t hash() const override;
  Ptr lerpFrom(const Ptr &a, double t) const override;
  Ptr lerpTo(const Ptr &b, double t) const override;
};

// A decoration plus outer shadows painted only outside its outline, so a
// translucent fill never shows a shadow through it.
class KestShadowDecoration final : public Decoration {
public:
  KestShadowDecoration(Decoration::Ptr decoration, ShadowList shadows);
  static std::shared_ptr<const KestShadowDecoration>
  box(std::optional<Color> color, std::optional<KestBoxBorder> border,
      std::optional<BorderRadius> borderRadius, ShadowList shadows);

  const Decoration::Ptr decoration;
  const ShadowList shadows; // never null

  EdgeInsets padding() const override { return decoration->padding(); }
  bool isComplex() const override { return !shadows->empty() || decoration->isComplex(); }
  QPainterPath clipPath(const QRectF &rect, TextDirection direction) const override {
    return decoration->clipPath(rect, direction);
  }
  bool hitTest(Size size, Offset position, TextDirection direction) const override {
    return decoration->hitTest(size, position, direction);
  }
  // Outer shadows, then the inner decoration.
  void paint(QPainter &painter, const QRectF &rect, TextDirection direction) const override;
  bool equals(const Decoration &other) const override;
  std::size_t hash() const override;
  Ptr lerpFrom(const Ptr &a, double t) const override;
  Ptr lerpTo(const Ptr &b, double t) const override;
};

// How far outside the box the shadows reach: the largest spread + 3 sigma +
// the larger offset component (0 at least).
double outerShadowExtent(const std::vector<BoxShadow> &shadows);

// Paints `shadows` around `rect`, clipped (anti-aliased) to the rectangle
// grown by extent + 1 minus the inner decoration's outline. Blurred layers
// are cached per size, outline and shadow list.
void paintOuterShadows(QPainter &painter, const QRectF &rect, const Decoration &inner,
                       const std::vector<BoxShadow> &shadows,
                       std::optional<TextDirection> direction);

// The bytes of the shadow layers kept for reuse (at most 32 MiB).
std::size_t outerShadowCacheBytes();

// The outline of one shadow: a rounded box's corners grow with the spread
// (clamped at 0); otherwise the inner decoration's outline of the shadow's
// rectangle.
QPainterPath shadowSpreadPath(const Decoration &inner, const QRectF &shadowRect,
                              const BoxShadow &shadow, TextDirection direction);

} // namespace kest
