#include "kest/src/utils/shadow.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/paint.h"

#include <QCache>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kest {

namespace {

QPainterPath boxPath(const QRectF &rect, BoxShape shape, const std::optional<BorderRadius> &radius,
                     TextDirection direction) {
  QPainterPath path;
  if (shape == BoxShape::circle) {
    double r = std::min(rect.width(), rect.height()) / 2;
    path.addEllipse(rect.center(), r, r);
  } else if (radius && !radius->isZero()) {
    path = roundedRectPath(rect, radius->resolve(direction));
  } else {
    path.addRect(rect);
  }
  return path;
}

QPainterPath shapePath(const QRectF &rect, const ShapeBorder &shape, TextDirection direction) {
  switch (shape.kind) {
  case ShapeBorder::Kind::circle:
    return boxPath(rect, BoxShape::circle, std::nullopt, direction);
  case ShapeBorder::Kind::stadium:
    return roundedRectPath(rect, BorderRadius::circular(std::min(rect.width(), rect.height()) / 2));
  case ShapeBorder::Kind::roundedRectangle:
    return boxPath(rect, BoxShape::rectangle, shape.radius, direction);
  }
  return {};
}

Decoration::Ptr keyOf(const Decoration &inner);

// What a shadow layer is made of: one outline at one size and sub-pixel
// phase, its ratio, shadows and direction.
struct ShadowKey {
  QSizeF size;
  QPointF phase;
  double dpr;
  Decoration::Ptr inner;
  std::vector<BoxShadow> shadows;
  TextDirection direction;

  // Exact, not Qt's fuzzy comparison of sizes and points, to agree with the
  // hash.
  bool operator==(const ShadowKey &o) const {
    return size.width() == o.size.width() && size.height() == o.size.height() &&
           phase.x() == o.phase.x() && phase.y() == o.phase.y() && dpr == o.dpr &&
           direction == o.direction && shadows == o.shadows && inner->equals(*o.inner);
  }
};

std::size_t qHash(const ShadowKey &key, std::size_t seed = 0) {
  std::size_t h = hashCombine(seed, hashAll(key.size.width(), key.size.height(), key.phase.x(),
                                            key.phase.y(), key.dpr, key.direction));
  for (const BoxShadow &shadow : key.shadows)
    h = hashCombine(h, hashValue(shadow));
  return hashCombine(h, key.inner->hash());
}

// One shadow layer, already cut out of the outline, and where it lies
// around the box.
struct ShadowLayer {
  QRectF bounds;
  QImage image;
};

// The bytes of cached shadow layers; a larger layer is never kept.
constexpr std::size_t kShadowCacheBudget = std::size_t(32) << 20;

class ShadowCache {
public:
  // The cached layer for the probe, made (and kept) when missing. The
  // probe's decoration is only borrowed; a kept key holds its own copy.
  // Answers copies: QImage shares its pixels.
  template <class Make> ShadowLayer find(const ShadowKey &probe, Make make) {
    std::lock_guard lock(_mutex);
    if (const Kept *kept = _cache.object(probe))
      return kept->layer;
    ShadowLayer made = make();
    ShadowKey key = probe;
    key.inner = keyOf(*probe.inner);
    // Every layer costs at least a 64th of the budget, which also bounds
    // their count. One bigger than the whole budget is used once and not
    // kept (QCache drops it at once).
    std::size_t bytes = std::size_t(made.image.sizeInBytes());
    qsizetype cost = qsizetype(std::max(bytes, kShadowCacheBudget / kCapacity));
    _cache.insert(std::move(key), new Kept(made, _bytes), cost);
    return made;
  }

  std::size_t bytes() {
    std::lock_guard lock(_mutex);
    return _bytes;
  }

private:
  // Layers of large boxes are megabytes each (a box that changes size every
  // frame makes a new one per frame), so the cache is bounded by bytes as
  // well as by count.
  static constexpr std::size_t kCapacity = 64;

  // A kept layer, counted in the cache's bytes for as long as it is kept.
  struct Kept {
    Kept(ShadowLayer layer, std::size_t &bytes) : layer(std::move(layer)), bytes(bytes) {
      bytes += std::size_t(this->layer.image.sizeInBytes());
    }
    ~Kept() { bytes -= std::size_t(layer.image.sizeInBytes()); }
    ShadowLayer layer;
    std::size_t &bytes;
  };

  std::mutex _mutex;
  std::size_t _bytes = 0;
  QCache<ShadowKey, Kept> _cache{qsizetype(kShadowCacheBudget)};
};

ShadowCache &shadowCache() {
  static ShadowCache cache;
  return cache;
}

// A non-owning pointer to `inner`, for probing the cache without a copy.
Decoration::Ptr borrowed(const Decoration &inner) {
  return Decoration::Ptr(Decoration::Ptr(), &inner);
}

// A copy of the inner decoration to key the cache with (cheap: decorations
// are small values); null for types of which no copy can be made here.
bool isCacheable(const Decoration &inner) {
  return dynamic_cast<const BoxDecoration *>(&inner) ||
         dynamic_cast<const ShapeDecoration *>(&inner) ||
         dynamic_cast<const KestShadowDecoration *>(&inner);
}

// The widest blur, in pixels, done at full resolution. A wider one is done
// on fewer pixels and scaled up: it is smooth enough not to show it, and its
// memory then follows the area painted rather than the blur radius.
constexpr double kMaxBlurSigmaPixels = 32;

// The part of the painter's device it can reach, in its current coordinates
// (within its clip when it clips); empty when it reaches nothing.
QRectF reachableArea(const QPainter &painter) {
  const QPaintDevice *device = painter.device();
  if (!device)
    return {};
  // The world and view transforms end in the device's own logical units: a
  // widget's rect wherever it lies in its window or its render target (that
  // offset and the target's ratio come after them), an image's or pixmap's
  // pixels over its ratio.
  const double ratio =
      device->devType() == QInternal::Widget ? 1.0 : std::max(1.0, device->devicePixelRatioF());
  QTransform toDevice = painter.worldTransform();
  if (painter.viewTransformEnabled()) {
    const QRect w = painter.window(), v = painter.viewport();
    if (w.width() == 0 || w.height() == 0)
      return {};
    const double sx = double(v.width()) / w.width(), sy = double(v.height()) / w.height();
    toDevice *= QTransform(sx, 0, 0, sy, v.x() - w.x() * sx, v.y() - w.y() * sy);
  }
  bool invertible = false;
  QTransform toLocal = toDevice.inverted(&invertible);
  if (!invertible)
    return {};
  QRectF area = toLocal.mapRect(QRectF(0, 0, device->width() / ratio, device->height() / ratio));
  if (painter.hasClipping())
    area &= painter.clipBoundingRect();
  return area;
}

// Draws the blurred shadow of `path` as far as it shows within `limit`.
void drawShadow(QPainter &layer, const QPainterPath &path, const BoxShadow &shadow, double dpr,
                const QRectF &limit) {
  double sigma = shadow.blurSigma();
  if (sigma <= 0) {
    layer.fillPath(path, toQColor(shadow.color));
    return;
  }
  // Pixels per logical unit of the blur.
  double res = std::min(dpr, kMaxBlurSigmaPixels / sigma);
  double margin = std::ceil(3 * sigma * res) / res + 1.0 / res;
  // Coverage further than the blur reaches from the limit cannot show in it.
  QRectF area = path.boundingRect().adjusted(-margin, -margin, margin, margin) &
                limit.adjusted(-margin, -margin, margin, margin);
  if (area.isEmpty())
    return;
  // On the target's pixel grid, so a full-resolution image is not resampled.
  area = alignedToTarget(layer, area, res);
  QSize pixels(int(std::lround(area.width() * res)), int(std::lround(area.height() * res)));
  // A shadow is one colour, so only its coverage is blurred (a quarter of the
  // work of blurring colour); the colour is laid in through that coverage.
  QImage coverage(pixels, QImage::Format_Alpha8);
  coverage.fill(0);
  {
    QPainter p(&coverage);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(res, res);
    p.translate(-area.topLeft());
    p.fillPath(path, Qt::black);
  }
  blurImage(coverage, sigma * res);
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(toQColor(shadow.color));
  {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, coverage);
  }
  if (res == dpr) {
    image.setDevicePixelRatio(dpr);
    layer.drawImage(area.topLeft(), image);
    return;
  }
  layer.save();
  layer.setRenderHint(QPainter::SmoothPixmapTransform);
  layer.drawImage(area, image);
  layer.restore();
}

} // namespace

bool Decoration::hitTest(Size size, Offset position, TextDirection direction) const {
  return clipPath(QRectF(0, 0, size.width, size.height), direction)
      .contains(QPointF(position.dx, position.dy));
}

Decoration::Ptr Decoration::lerp(const Ptr &a, const Ptr &b, double t) {
  if (a == b)
    return a;
  if (!a) {
    auto r = b->lerpFrom(nullptr, t);
    return r ? r : b;
  }
  if (!b) {
    auto r = a->lerpTo(nullptr, t);
    return r ? r : a;
  }
  if (t == 0)
    return a;
  if (t == 1)
    return b;
  if (auto r = b->lerpFrom(a, t))
    return r;
  if (auto r = a->lerpTo(b, t))
    return r;
  if (t < 0.5) {
    auto r = a->lerpTo(nullptr, t * 2);
    return r ? r : a;
  }
  auto r = b->lerpFrom(nullptr, (t - 0.5) * 2);
  return r ? r : b;
}

QPainterPath BoxDecoration::clipPath(const QRectF &rect, TextDirection direction) const {
  return boxPath(rect, shape, borderRadius, direction);
}

void BoxDecoration::paint(QPainter &painter, const QRectF &rect, TextDirection direction) const {
  if (boxShadow && !boxShadow->empty()) {
    const QRectF reachable = reachableArea(painter);
    for (const auto &shadow : *boxShadow) {
      QRectF r = rect.translated(shadow.offset.dx, shadow.offset.dy)
                     .adjusted(-shadow.spreadRadius, -shadow.spreadRadius, shadow.spreadRadius,
                               shadow.spreadRadius);
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      drawShadow(painter, boxPath(r, shape, borderRadius, direction), shadow, targetRatio(painter),
                 reachable);
      painter.restore();
    }
  }
  if (color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(clipPath(rect, direction), toQColor(*color));
    painter.restore();
  }
  if (border)
    border->paint(painter, rect, direction, shape, borderRadius);
}

bool BoxDecoration::equals(const Decoration &other) const {
  auto *o = dynamic_cast<const BoxDecoration *>(&other);
  return o && color == o->color && border == o->border && borderRadius == o->borderRadius &&
         shadowsEqual(boxShadow, o->boxShadow) && shape == o->shape;
}

std::size_t BoxDecoration::hash() const {
  auto opt = [](const auto &v) { return v ? hashValue(*v) : kAbsentHash; };
  return hashAll(hashOfType<BoxDecoration>(), opt(color),
                 border ? hashValue(static_cast<const BoxBorder &>(*border)) : kAbsentHash,
                 opt(borderRadius), shadowsHash(boxShadow), shape);
}

std::shared_ptr<const BoxDecoration> BoxDecoration::lerp(const BoxDecoration *a,
                                                         const BoxDecoration *b, double t) {
  if (!a && !b)
    return nullptr;
  static const BoxDecoration empty;
  const BoxDecoration &x = a ? *a : empty;
  const BoxDecoration &y = b ? *b : empty;
  auto r = std::make_shared<BoxDecoration>();
  r->color = Color::lerp(x.color, y.color, t);
  std::optional<BoxBorder> bx, by;
  if (x.border)
    bx = *x.border;
  if (y.border)
    by = *y.border;
  if (auto mixed = BoxBorder::lerp(bx, by, t))
    r->border = KestBoxBorder(*mixed);
  r->borderRadius = BorderRadius::lerp(x.borderRadius, y.borderRadius, t);
  r->boxShadow = lerpShadowLists(x.boxShadow, y.boxShadow, t);
  r->shape = (a && b) ? lerpStep(x.shape, y.shape, t) : (a ? x.shape : y.shape);
  return r;
}

Decoration::Ptr BoxDecoration::lerpFrom(const Ptr &a, double t) const {
  if (a && !dynamic_cast<const BoxDecoration *>(a.get()))
    return nullptr;
  return lerp(static_cast<const BoxDecoration *>(a.get()), this, t);
}

Decoration::Ptr BoxDecoration::lerpTo(const Ptr &b, double t) const {
  if (b && !dynamic_cast<const BoxDecoration *>(b.get()))
    return nullptr;
  return lerp(this, static_cast<const BoxDecoration *>(b.get()), t);
}

QPainterPath ShapeDecoration::clipPath(const QRectF &rect, TextDirection direction) const {
  return shapePath(rect, shape, direction);
}

void ShapeDecoration::paint(QPainter &painter, const QRectF &rect, TextDirection direction) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline = clipPath(rect, direction);
  if (color)
    painter.fillPath(outline, toQColor(*color));
  if (shape.side.style == BorderStyle::solid) {
    const BorderSide &s = shape.side;
    if (s.width == 0) {
      painter.strokePath(outline, QPen(toQColor(s.color), 0));
    } else {
      // The side lies inside the outline for the default alignment.
      double inset = s.width * (1 - (1 + s.strokeAlign) / 2);
      double outset = s.width - inset;
      QRectF outer = rect.adjusted(-outset, -outset, outset, outset);
      QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
      QPainterPath band = shapePath(outer, shape, direction);
      band.setFillRule(Qt::OddEvenFill);
      band.addPath(shapePath(inner, shape, direction));
      painter.fillPath(band, toQColor(s.color));
    }
  }
  painter.restore();
}

bool ShapeDecoration::equals(const Decoration &other) const {
  auto *o = dynamic_cast<const ShapeDecoration *>(&other);
  return o && color == o->color && shape == o->shape;
}

std::size_t ShapeDecoration::hash() const {
  return hashAll(hashOfType<ShapeDecoration>(), color ? hashValue(*color) : kAbsentHash, shape);
}

namespace {
Decoration::Ptr lerpShapes(const ShapeDecoration *a, const ShapeDecoration *b, double t) {
  auto r = std::make_shared<ShapeDecoration>();
  r->color = Color::lerp(a ? a->color : std::nullopt, b ? b->color : std::nullopt, t);
  auto shape = ShapeBorder::lerp(a ? std::optional(a->shape) : std::nullopt,
                                 b ? std::optional(b->shape) : std::nullopt, t);
  if (shape)
    r->shape = *shape;
  return r;
}
} // namespace

Decoration::Ptr ShapeDecoration::lerpFrom(const Ptr &a, double t) const {
  if (a && !dynamic_cast<const ShapeDecoration *>(a.get()))
    return nullptr;
  return lerpShapes(static_cast<const ShapeDecoration *>(a.get()), this, t);
}

Decoration::Ptr ShapeDecoration::lerpTo(const Ptr &b, double t) const {
  if (b && !dynamic_cast<const ShapeDecoration *>(b.get()))
    return nullptr;
  return lerpShapes(this, static_cast<const ShapeDecoration *>(b.get()), t);
}

KestShadowDecoration::KestShadowDecoration(Decoration::Ptr decoration, ShadowList shadows)
    : decoration(std::move(decoration)), shadows(shadows ? std::move(shadows) : makeShadows({})) {}

std::shared_ptr<const KestShadowDecoration>
KestShadowDecoration::box(std::optional<Color> color, std::optional<KestBoxBorder> border,
                          std::optional<BorderRadius> borderRadius, ShadowList shadows) {
  auto inner = std::make_shared<BoxDecoration>();
  inner->color = color;
  inner->border = std::move(border);
  inner->borderRadius = borderRadius;
  return std::make_shared<const KestShadowDecoration>(std::move(inner), std::move(shadows));
}

void KestShadowDecoration::paint(QPainter &painter, const QRectF &rect,
                                 TextDirection direction) const {
  paintOuterShadows(painter, rect, *decoration, *shadows, direction);
  decoration->paint(painter, rect, direction);
}

bool KestShadowDecoration::equals(const Decoration &other) const {
  auto *o = dynamic_cast<const KestShadowDecoration *>(&other);
  return o && decoration->equals(*o->decoration) && *shadows == *o->shadows;
}

std::size_t KestShadowDecoration::hash() const {
  return hashCombine(decoration->hash(), shadowsHash(shadows));
}

namespace {

// Box and shape decorations become shadow decorations without shadows; other
// types cannot be wrapped.
std::optional<std::shared_ptr<const KestShadowDecoration>> wrap(const Decoration::Ptr &d) {
  if (!d)
    return std::shared_ptr<const KestShadowDecoration>();
  if (auto s = std::dynamic_pointer_cast<const KestShadowDecoration>(d))
    return s;
  if (dynamic_cast<const BoxDecoration *>(d.get()) || dynamic_cast<const ShapeDecoration *>(d.get()))
    return std::make_shared<const KestShadowDecoration>(d, makeShadows({}));
  return std::nullopt;
}

Decoration::Ptr lerpShadowed(const KestShadowDecoration *a, const KestShadowDecoration *b,
                             double t) {
  auto inner = Decoration::lerp(a ? a->decoration : nullptr, b ? b->decoration : nullptr, t);
  auto shadows = lerpShadowLists(a ? a->shadows : nullptr, b ? b->shadows : nullptr, t);
  if (!inner)
    inner = std::make_shared<BoxDecoration>();
  return std::make_shared<const KestShadowDecoration>(std::move(inner), std::move(shadows));
}

} // namespace

Decoration::Ptr KestShadowDecoration::lerpFrom(const Ptr &a, double t) const {
  auto wrapped = wrap(a);
  if (!wrapped)
    return nullptr;
  return lerpShadowed(wrapped->get(), this, t);
}

Decoration::Ptr KestShadowDecoration::lerpTo(const Ptr &b, double t) const {
  auto wrapped = wrap(b);
  if (!wrapped)
    return nullptr;
  return lerpShadowed(this, wrapped->get(), t);
}

std::size_t outerShadowCacheBytes() { return shadowCache().bytes(); }

double outerShadowExtent(const std::vector<BoxShadow> &shadows) {
  double extent = 0;
  for (const auto &s : shadows)
    extent = std::max(extent, s.spreadRadius + 3 * s.blurSigma() +
                                  std::max(std::fabs(s.offset.dx), std::fabs(s.offset.dy)));
  return extent;
}

QPainterPath shadowSpreadPath(const Decoration &inner, const QRectF &shadowRect,
                              const BoxShadow &shadow, TextDirection direction) {
  auto *box = dynamic_cast<const BoxDecoration *>(&inner);
  if (box && box->shape == BoxShape::rectangle && box->borderRadius && shadow.spreadRadius != 0)
    return roundedRectPath(shadowRect,
                           box->borderRadius->resolve(direction).grownClamped(shadow.spreadRadius));
  return inner.clipPath(shadowRect, direction);
}

namespace {
Decoration::Ptr keyOf(const Decoration &inner) {
  if (auto *box = dynamic_cast<const BoxDecoration *>(&inner))
    return std::make_shared<BoxDecoration>(*box);
  if (auto *shape = dynamic_cast<const ShapeDecoration *>(&inner))
    return std::make_shared<ShapeDecoration>(*shape);
  if (auto *shadowed = dynamic_cast<const KestShadowDecoration *>(&inner))
    return std::make_shared<KestShadowDecoration>(*shadowed);
  return nullptr;
}
} // namespace

namespace {

// The layer of outer shadows for the box `local` (its sub-pixel phase as its
// origin), covering `bounds`, cut out of the box's outline.
QImage renderShadowLayer(const Decoration &inner, const QRectF &local, const QRectF &bounds,
                         const std::vector<BoxShadow> &shadows, TextDirection dir, double dpr) {
  return maskedLayer(bounds, dpr, inner.clipPath(local, dir), MaskMode::keepOutside,
                     [&](QPainter &layer) {
                       for (const auto &shadow : shadows) {
                         QRectF r = local.translated(shadow.offset.dx, shadow.offset.dy)
                                        .adjusted(-shadow.spreadRadius, -shadow.spreadRadius,
                                                  shadow.spreadRadius, shadow.spreadRadius);
                         if (!(r.left() < r.right()) || !(r.top() < r.bottom()))
                           continue;
                         drawShadow(layer, shadowSpreadPath(inner, r, shadow, dir), shadow, dpr,
                                    bounds);
                       }
                     });
}

// Where a layer's middle columns (or rows) are all alike: the ones before
// `at` stay, column `at` stands for itself and the `extra` that follow, the
// rest move by `extra`. No stretch when `extra` is 0.
struct Stretch {
  int at = 0;
  int extra = 0;
};

// One axis of a rounded rectangle: its extent and the largest corner radius
// at either end.
struct AxisSpan {
  double start, end, startRadius, endRadius;
};

// The columns of a layer starting at `origin` (device pixels of 1 / dpr)
// that lie beyond the box's corners and beyond every shadow's corners and
// blur: there the layer is one profile repeated.
Stretch stretchOf(const AxisSpan &box, const std::vector<std::pair<AxisSpan, double>> &shadows,
                  double origin, double dpr) {
  double lo = box.start + box.startRadius + 1 / dpr, hi = box.end - box.endRadius - 1 / dpr;
  for (const auto &[span, reach] : shadows) {
    lo = std::max(lo, span.start + span.startRadius + reach);
    hi = std::min(hi, span.end - span.endRadius - reach);
  }
  int first = int(std::ceil((lo - origin) * dpr - 1e-9));
  int last = int(std::floor((hi - origin) * dpr + 1e-9)) - 1;
  // A stretch of a column or two saves nothing.
  if (last - first < 2)
    return {};
  return {first, last - first};
}

// How a large rounded box's shadow layer is a small one stretched: the same
// corners and edges, the straight middle of each edge repeated. Browsers
// draw box shadows the same way; it makes a box that changes size (a window
// or dialog being resized) cost no new blur. Only for rounded rectangles
// painted without scaling or rotation, whose blurs are done at full
// resolution.
std::optional<std::pair<Stretch, Stretch>>
stretchesFor(const QPainter &painter, const Decoration &inner, const QRectF &local,
             const QRectF &bounds, const std::vector<BoxShadow> &shadows, TextDirection dir,
             double dpr) {
  auto *box = dynamic_cast<const BoxDecoration *>(&inner);
  if (!box || box->shape != BoxShape::rectangle ||
      painter.transform().type() > QTransform::TxTranslate)
    return std::nullopt;
  const BorderRadius radius = box->borderRadius ? box->borderRadius->resolve(dir) : BorderRadius{};
  auto spans = [](const QRectF &r, const BorderRadius &radius) {
    auto c = [](double v) { return std::max(0.0, v); };
    return std::pair{
        AxisSpan{r.left(), r.right(), c(std::max(radius.topLeft.x, radius.bottomLeft.x)),
                 c(std::max(radius.topRight.x, radius.bottomRight.x))},
        AxisSpan{r.top(), r.bottom(), c(std::max(radius.topLeft.y, radius.topRight.y)),
                 c(std::max(radius.bottomLeft.y, radius.bottomRight.y))}};
  };
  std::vector<std::pair<AxisSpan, double>> xs, ys;
  for (const auto &shadow : shadows) {
    const double sigma = shadow.blurSigma();
    if (sigma * dpr > kMaxBlurSigmaPixels)
      return std::nullopt;
    QRectF r = local.translated(shadow.offset.dx, shadow.offset.dy)
                   .adjusted(-shadow.spreadRadius, -shadow.spreadRadius, shadow.spreadRadius,
                             shadow.spreadRadius);
    if (!(r.left() < r.right()) || !(r.top() < r.bottom()))
      continue;
    BorderRadius own = box->borderRadius && shadow.spreadRadius != 0
                           ? radius.grownClamped(shadow.spreadRadius)
                           : radius;
    // The three box passes reach a little over 3 sigma; the edge's
    // anti-aliasing one pixel more.
    double reach = (std::ceil(3 * sigma * dpr) + 4) / dpr;
    auto [x, y] = spans(r, own);
    xs.push_back({x, reach});
    ys.push_back({y, reach});
  }
  auto [boxX, boxY] = spans(local, radius);
  Stretch sx = stretchOf(boxX, xs, bounds.left(), dpr);
  Stretch sy = stretchOf(boxY, ys, bounds.top(), dpr);
  if (sx.extra == 0 && sy.extra == 0)
    return std::nullopt;
  return std::pair{sx, sy};
}

// Draws `layer` with its stretches at `origin`. The middle, inside the box,
// is always transparent and is not drawn.
void drawStretched(QPainter &painter, const QPointF &origin, const QImage &layer, Stretch sx,
                   Stretch sy, double dpr) {
  struct Segment {
    int from, length, to, toLength;
  };
  auto segments = [](Stretch s, int size) {
    if (s.extra == 0)
      return std::vector<Segment>{{0, size, 0, size}};
    return std::vector<Segment>{{0, s.at, 0, s.at},
                                {s.at, 1, s.at, s.extra + 1},
                                {s.at + 1, size - s.at - 1, s.at + s.extra + 1, size - s.at - 1}};
  };
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const Segment &y : segments(sy, layer.height()))
    for (const Segment &x : segments(sx, layer.width())) {
      if (x.length <= 0 || y.length <= 0 ||
          (sx.extra > 0 && sy.extra > 0 && x.from == sx.at && y.from == sy.at))
        continue;
      painter.drawImage(QRectF(origin.x() + x.to / dpr, origin.y() + y.to / dpr,
                               x.toLength / dpr, y.toLength / dpr),
                        layer, QRectF(x.from, y.from, x.length, y.length));
    }
  painter.restore();
}

} // namespace

void paintOuterShadows(QPainter &painter, const QRectF &rect, const Decoration &inner,
                       const std::vector<BoxShadow> &shadows,
                       std::optional<TextDirection> direction) {
  if (shadows.empty() || !(rect.left() < rect.right()) || !(rect.top() < rect.bottom()))
    return;
  double extent = outerShadowExtent(shadows);
  // An infinite reach has no layer to draw (and no sensible shadow).
  if (!(extent > 0) || !std::isfinite(extent))
    return;
  TextDirection dir = direction.value_or(TextDirection::ltr);
  double dpr = targetRatio(painter);

  // The layer is drawn for the box at the origin, at the box's sub-pixel
  // phase, so one cached layer serves every position with that phase. The
  // phase is the target's: a widget's offset in its window is part of it at
  // a fractional ratio.
  const QPointF phase = targetPhase(painter, rect.topLeft());
  QRectF local(phase, rect.size());

  double grow = extent + 1;
  QRectF bounds = alignedOut(local.adjusted(-grow, -grow, grow, grow), dpr);

  if (auto stretches = stretchesFor(painter, inner, local, bounds, shadows, dir, dpr)) {
    auto [sx, sy] = *stretches;
    // The small box whose layer, stretched, is this one's: as many device
    // pixels narrower (shorter) as the stretch adds.
    QSizeF size(rect.width() - sx.extra / dpr, rect.height() - sy.extra / dpr);
    QRectF smallBounds(bounds.topLeft(),
                       QSizeF(bounds.width() - sx.extra / dpr, bounds.height() - sy.extra / dpr));
    ShadowLayer layer =
        shadowCache().find({size, phase, dpr, borrowed(inner), shadows, dir}, [&] {
          return ShadowLayer{smallBounds, renderShadowLayer(inner, QRectF(phase, size),
                                                            smallBounds, shadows, dir, dpr)};
        });
    drawStretched(painter, rect.topLeft() - phase + bounds.topLeft(), layer.image, sx, sy, dpr);
    return;
  }

  // A layer too large to keep is made only where the painter reaches: a wide
  // blur or spread would otherwise take memory without bound.
  bool keep = std::ceil(bounds.width() * dpr) * std::ceil(bounds.height() * dpr) * 4 <=
              double(kShadowCacheBudget);
  if (!keep) {
    bounds = alignedOut(bounds & reachableArea(painter).translated(phase - rect.topLeft()), dpr);
    if (bounds.isEmpty())
      return;
  }

  auto render = [&] {
    return ShadowLayer{bounds, renderShadowLayer(inner, local, bounds, shadows, dir, dpr)};
  };
  ShadowLayer layer = keep && isCacheable(inner)
                          ? shadowCache().find(
                                {rect.size(), phase, dpr, borrowed(inner), shadows, dir}, render)
                          : render();
  painter.drawImage(rect.topLeft() - phase + layer.bounds.topLeft(), layer.image);
}

} // namespace kest
