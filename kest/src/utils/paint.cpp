/*
 * Draws what the kit needs beyond plain QPainter calls: rounded outlines, masked layers, blurs and
 * box borders. Borders are mostly built as two outlines, an outer and an inner one, filled as the
 * band between them. Masked painting draws into a transparent image laid on the target's pixel
 * grid, erases part of it and puts the rest on the target. Blurs run box passes over float copies
 * of the pixels, on a shrunken image when sigma is large enough. Nothing is kept between calls.
 */
#include "kest/src/utils/paint.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kest {

namespace {

// Inner corners arrive as radius less side width and may be negative: 4 - 6 = -2 becomes 0, a
// square corner.
Radius clamped(Radius r) { return {std::max(0.0, r.x), std::max(0.0, r.y)}; }

// Box sizes whose three passes approximate a Gaussian of sigma.
std::vector<int> boxesForGauss(double sigma) {
  const int n = 3;
  // A box of odd width w has variance (w² - 1) / 12, and the variances of successive passes add
  // up. Three equal boxes reach sigma² at this width, which is seldom a whole odd number.
  double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
  int wl = int(std::floor(ideal));
  // Widths stay odd so that each box is centred on a pixel and the image does not shift.
  if (wl % 2 == 0)
    --wl;
  int wu = wl + 2;
  // How many of the three boxes take the narrower width to come closest to sigma². For sigma 2 the
  // ideal is 4.12, so the widths are 3 and 5; this gives 1.5, rounded to 2, and the boxes are 3,
  // 3, 5.
  double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
  int m = int(std::round(mIdeal));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i)
    sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// One box pass of `radius` over the rows of an image of `channels`
// interleaved values a pixel, in place; outside the image counts as zero.
void boxPassRows(float *values, int width, int height, int channels, int radius) {
  // The divisor stays the full window even at the borders, so what lies near an edge fades towards
  // zero.
  const float scale = 1.0f / float(2 * radius + 1);
  const std::size_t rowValues = std::size_t(width) * channels;
  std::vector<float> line(rowValues), sum(channels);
  for (int y = 0; y < height; ++y) {
    float *row = values + y * rowValues;
    // The row is overwritten as the window moves, while the sum still has to give back the
    // original values.
    std::copy(row, row + rowValues, line.begin());
    auto at = [&](int x, int c) { return x < 0 || x >= width ? 0.0f : line[std::size_t(x) * channels + c]; };
    for (int c = 0; c < channels; ++c) {
      sum[c] = 0;
      for (int i = -radius; i <= radius; ++i)
        sum[c] += at(i, c);
    }
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        row[std::size_t(x) * channels + c] = sum[c] * scale;
        // Moves the window one pixel on: the value entering at the right is added, the one leaving
        // at the left taken off. This keeps the cost per pixel the same for every radius.
        sum[c] += at(x + radius + 1, c) - at(x - radius, c);
      }
  }
}

// The same down the columns, walking the rows in memory order with a running
// sum per value of a row and the rows still to be taken out of it, so a
// large image does not thrash the cache.
void boxPassColumns(float *values, int width, int height, int channels, int radius) {
  const float scale = 1.0f / float(2 * radius + 1);
  const std::size_t rowValues = std::size_t(width) * channels;
  std::vector<float> sum(rowValues, 0.0f);
  // The window of row 0 reaches down to row `radius`; the rows above the image count as zero.
  for (int y = 0; y <= radius && y < height; ++y)
    for (std::size_t i = 0; i < rowValues; ++i)
      sum[i] += values[y * rowValues + i];
  // The original rows y - radius to y, overwritten in the image by then.
  std::vector<float> kept(rowValues * (radius + 1));
  const std::vector<float> none(rowValues, 0.0f);
  for (int y = 0; y < height; ++y) {
    float *row = values + y * rowValues;
    // A ring of radius + 1 rows. With radius 2, row 3 takes the slot of row 0, which left the sum
    // at y = 2 and is no longer needed.
    std::copy(row, row + rowValues, kept.data() + (y % (radius + 1)) * rowValues);
    for (std::size_t i = 0; i < rowValues; ++i)
      row[i] = sum[i] * scale;
    // The entering row lies below `y`, so the image still holds its original values.
    const float *in = y + radius + 1 < height ? values + (y + radius + 1) * rowValues : none.data();
    const float *out = y - radius >= 0 ? kept.data() + ((y - radius) % (radius + 1)) * rowValues : none.data();
    for (std::size_t i = 0; i < rowValues; ++i)
      sum[i] += in[i] - out[i];
  }
}

} // namespace

// The engine's device is asked first: painting on a widget may be redirected to another device,
// whose pixels are the ones that count.
double targetRatio(const QPainter &painter) {
  const QPaintEngine *engine = painter.paintEngine();
  const QPaintDevice *target =
      engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
  return target ? std::max(1.0, target->devicePixelRatioF()) : 1.0;
}

// How far `point` lies past a device pixel edge, in logical units. At ratio 2 a painter moved by
// 10.25 puts the origin at pixel 20.5, so the phase is 0.5 / 2 = 0.25.
QPointF targetPhase(const QPainter &painter, QPointF point) {
  const QTransform &toPixels = painter.deviceTransform();
  // Under rotation or shear no single offset fits the grid, so none is reported.
  if (toPixels.type() > QTransform::TxScale)
    return {};
  const QPointF at = toPixels.map(point);
  return QPointF(at.x() - std::floor(at.x()), at.y() - std::floor(at.y())) / targetRatio(painter);
}

QRectF alignedOut(const QRectF &r, double ratio) {
  auto down = [ratio](double v) { return std::floor(v * ratio) / ratio; };
  auto up = [ratio](double v) { return std::ceil(v * ratio) / ratio; };
  return QRectF(QPointF(down(r.left()), down(r.top())), QPointF(up(r.right()), up(r.bottom())));
}

// Rounding works on multiples of 1 / ratio, so the rectangle is shifted onto that grid and back.
// With phase 0.25 and ratio 2 a left edge at 1 goes to 1.25, down to 1.0, and returns as 0.75.
QRectF alignedToTarget(const QPainter &painter, const QRectF &rect, double ratio) {
  const QPointF grid = targetPhase(painter, QPointF());
  return alignedOut(rect.translated(grid), ratio).translated(-grid);
}

QPainterPath roundedRectPath(const QRectF &rect, const BorderRadius &radius) {
  Radius tl = clamped(radius.topLeft), tr = clamped(radius.topRight);
  Radius bl = clamped(radius.bottomLeft), br = clamped(radius.bottomRight);
  double w = rect.width(), h = rect.height();
  // Scale all corners down together when two of them overlap along a side.
  double scale = 1.0;
  // Radii 80 and 40 on a side of 100 give 100 / 120, about 0.83. The smallest factor of the four
  // sides applies to all corners, which keeps their proportions.
  auto limit = [&](double side, double a, double b) {
    if (a + b > side && a + b > 0)
      scale = std::min(scale, side / (a + b));
  };
  limit(w, tl.x, tr.x);
  limit(w, bl.x, br.x);
  limit(h, tl.y, bl.y);
  limit(h, tr.y, br.y);
  tl = tl * scale, tr = tr * scale, bl = bl * scale, br = br * scale;

  QPainterPath path;
  // A box shrunk past nothing gives an empty path; as the inner outline of a thick border it
  // leaves the outer one filled solid.
  if (rect.isEmpty())
    return path;
  double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  // Runs clockwise from the top edge. Qt counts angles counter-clockwise from three o'clock, hence
  // the sweeps of -90.
  path.moveTo(l + tl.x, t);
  path.lineTo(r - tr.x, t);
  if (!tr.isZero())
    path.arcTo(QRectF(r - 2 * tr.x, t, 2 * tr.x, 2 * tr.y), 90, -90);
  path.lineTo(r, b - br.y);
  if (!br.isZero())
    path.arcTo(QRectF(r - 2 * br.x, b - 2 * br.y, 2 * br.x, 2 * br.y), 0, -90);
  path.lineTo(l + bl.x, b);
  if (!bl.isZero())
    path.arcTo(QRectF(l, b - 2 * bl.y, 2 * bl.x, 2 * bl.y), 270, -90);
  path.lineTo(l, t + tl.y);
  if (!tl.isZero())
    path.arcTo(QRectF(l, t, 2 * tl.x, 2 * tl.y), 180, -90);
  path.closeSubpath();
  return path;
}

// A negative `amount` shrinks the outline, which is how `paintUniform` gets its inner edge.
QPainterPath inflatedRoundedRectPath(const QRectF &rect, const BorderRadius &radius,
                                     double amount) {
  return roundedRectPath(rect.adjusted(-amount, -amount, amount, amount),
                         radius.grownClamped(amount));
}

QImage maskedLayer(const QRectF &bounds, double dpr, const QPainterPath &mask, MaskMode mode,
                   const std::function<void(QPainter &)> &draw) {
  // Bounds on the pixel grid may miss it by rounding; that is no extra pixel.
  QSize pixels(int(std::ceil(bounds.width() * dpr - 1e-6)),
               int(std::ceil(bounds.height() * dpr - 1e-6)));
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so drawing is in logical units at the target's resolution.
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  // `draw` and the mask keep the caller's coordinates; the top left of `bounds` lands on the
  // image's origin.
  p.translate(-bounds.topLeft());
  draw(p);
  // Erase what lies outside (or inside) the mask. An edge pixel that the
  // mask covers by c keeps c of its colour, so the edge stays smooth.
  QPainterPath erase = mask;
  if (mode == MaskMode::keepInside) {
    erase = QPainterPath();
    // Under the odd-even rule the mask becomes a hole in the rectangle, so only the outside is
    // erased. The margin of 1 keeps the rectangle's own smoothed edge off the layer.
    erase.setFillRule(Qt::OddEvenFill);
    erase.addRect(bounds.adjusted(-1, -1, 1, 1));
    erase.addPath(mask);
  }
  // Only the alpha of the fill counts in this mode; the black never shows.
  p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  p.fillPath(erase, Qt::black);
  p.end();
  return layer;
}

void paintMasked(QPainter &painter, const QRectF &bounds, const QPainterPath &mask,
                 MaskMode mode, const std::function<void(QPainter &)> &draw) {
  const double dpr = targetRatio(painter);
  // With the layer on the target's pixel grid its pixels land one to one, where an offset by a
  // fraction would soften them.
  const QRectF aligned = alignedToTarget(painter, bounds, dpr);
  if (aligned.isEmpty())
    return;
  painter.drawImage(aligned.topLeft(), maskedLayer(aligned, dpr, mask, mode, draw));
}

// Blurs in place and keeps the size. Formats other than the two handled are converted, so the
// caller's image may come back in another format.
void blurImage(QImage &image, double sigma) {
  if (sigma <= 0 || image.isNull())
    return;
  if (image.format() != QImage::Format_Alpha8 &&
      image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // All four bytes of a premultiplied pixel are blurred alike. With straight alpha the colour of
  // transparent pixels would bleed into the edges.
  int channels = image.format() == QImage::Format_Alpha8 ? 1 : 4;
  int w = image.width(), h = image.height();
  std::size_t rowValues = std::size_t(w) * channels;
  // One buffer, filled before it is read: a window-sized blur must not
  // spend its time clearing and faulting in memory.
  const auto values = std::make_unique_for_overwrite<float[]>(rowValues * h);
  for (int y = 0; y < h; ++y) {
    // Copied row by row, because QImage may pad its scan lines while the buffer is packed.
    const uchar *row = image.constScanLine(y);
    std::copy(row, row + rowValues, values.get() + y * rowValues);
  }
  // Values stay in float through all passes and are rounded once at the end, so rounding errors do
  // not pile up. A very small sigma leaves the pixels as they are: 0.4 gives three boxes of width
  // 1.
  for (int size : boxesForGauss(sigma)) {
    int radius = (size - 1) / 2;
    if (radius == 0)
      continue; // a box of one pixel changes nothing
    boxPassRows(values.get(), w, h, channels, radius);
    boxPassColumns(values.get(), w, h, channels, radius);
  }
  for (int y = 0; y < h; ++y) {
    uchar *row = image.scanLine(y);
    const float *from = values.get() + y * rowValues;
    for (std::size_t x = 0; x < rowValues; ++x)
      row[x] = uchar(std::clamp(int(from[x] + 0.5f), 0, 255)); // sums of non-negative values
  }
}

namespace {

double blurReduction(double sigma) {
  // Averaging f by f pixels and scaling back up bilinearly spreads a pixel
  // about as three box passes of width f do, a variance of (f² - 1) / 4. At
  // f = sigma (at most 8) the small copy still blurs by about 0.9 of its own
  // pixels, enough that the scaling's grid never shows.
  const double factor = std::clamp(sigma, 1.0, 8.0);
  // Below 1.5 shrinking would save little, so the image keeps its size. Sigma 1.2 gives 1, 4 gives
  // 4, and 20 gives 8.
  return factor < 1.5 ? 1.0 : factor;
}

void blurReduced(QImage &small, double sigma) {
  const double factor = blurReduction(sigma);
  // Variances add, so the share the scaling contributes is taken off, and the rest is converted to
  // small pixels. For sigma 4 and factor 4: 16 - 3.75 = 12.25, whose root 3.5 over 4 is 0.875.
  blurImage(small, factor == 1.0 ? sigma : std::sqrt(sigma * sigma - (factor * factor - 1) / 4) / factor);
}

} // namespace

QImage blurredImage(const QImage &image, double sigma) {
  QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const double factor = blurReduction(sigma);
  const QSize size = source.size();
  // Rounded up, so an image narrower than the factor still keeps one pixel.
  const QSize smallSize(int(std::ceil(size.width() / factor)), int(std::ceil(size.height() / factor)));
  // A null image ends up here as well and comes back null.
  if (factor == 1.0 || smallSize.isEmpty()) {
    blurImage(source, sigma);
    return source;
  }
  QImage small = source.scaled(smallSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  blurReduced(small, sigma);
  return small.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

// The band between two nested outlines, without flattening boolean ops.
QPainterPath between(const QPainterPath &outer, const QPainterPath &inner) {
  // The inner outline has to lie within the outer one: the odd-even rule counts its area twice and
  // leaves it out, while any part sticking out would be filled.
  QPainterPath band = outer;
  band.setFillRule(Qt::OddEvenFill);
  band.addPath(inner);
  return band;
}

// The parts of the width outside and inside the box edge, which add up to the width. For width 4,
// align -1 gives 0 and 4, align 0 gives 2 and 2, align 1 gives 4 and 0.
double strokeOutset(const BorderSide &s) { return s.width * (1 + s.strokeAlign) / 2; }
double strokeInset(const BorderSide &s) { return s.width * (1 - (1 + s.strokeAlign) / 2); }

void paintUniform(QPainter &painter, const QRectF &rect, const BorderSide &side, BoxShape shape,
                  const BorderRadius &radius) {
  if (side.style == BorderStyle::none)
    return;
  QPainterPath outer, inner;
  if (shape == BoxShape::circle) {
    double r = std::min(rect.width(), rect.height()) / 2;
    QPointF c = rect.center();
    // Width 0 means a hairline: a pen of width 0 draws one device pixel under any scale, where a
    // band would have no area.
    if (side.width == 0) {
      painter.setPen(QPen(toQColor(side.color), 0));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(c, r, r);
      return;
    }
    // An inset larger than the radius stops at 0 and gives a full disc.
    double ro = r + strokeOutset(side), ri = std::max(0.0, r - strokeInset(side));
    outer.addEllipse(c, ro, ro);
    inner.addEllipse(c, ri, ri);
  } else {
    if (side.width == 0) {
      painter.setPen(QPen(toQColor(side.color), 0));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(roundedRectPath(rect, radius));
      return;
    }
    outer = inflatedRoundedRectPath(rect, radius, strokeOutset(side));
    inner = inflatedRoundedRectPath(rect, radius, -strokeInset(side));
  }
  painter.fillPath(between(outer, inner), toQColor(side.color));
}

// Answers whether one fill can draw all visible sides, with its colour in `colour`. If no side is
// visible it answers true and leaves `colour` untouched.
bool visibleColoursUniform(const BoxBorder &border, Color *colour) {
  bool found = false;
  for (const BorderSide *s : {&border.top, &border.right, &border.bottom, &border.left}) {
    if (s->style == BorderStyle::none)
      continue;
    // A hairline has no band to fill, so it goes to the side by side painting.
    if (s->width == 0)
      return false;
    if (found && !(s->color == *colour))
      return false;
    *colour = s->color;
    found = true;
  }
  return true;
}

} // namespace

// `rect` is the outer edge of the border. The pen may be left changed, so a caller that needs its
// own saves the painter, as `paintBoxBorder` does.
void paintSquareSides(QPainter &painter, const QRectF &rect, const BoxBorder &border) {
  double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  const BorderSide &top = border.top, &right = border.right, &bottom = border.bottom,
                   &left = border.left;
  // Takes the outer edge from `a` to `z`, then the inner edge back from `zi` to `ai`, so the
  // outline does not cross itself.
  auto side = [&](const BorderSide &s, QPointF a, QPointF z, QPointF zi, QPointF ai) {
    if (s.style == BorderStyle::none)
      return;
    if (s.width == 0) {
      painter.setPen(QPen(toQColor(s.color), 0));
      painter.drawLine(a, z);
      return;
    }
    QPainterPath band;
    band.moveTo(a);
    band.lineTo(z);
    band.lineTo(zi);
    band.lineTo(ai);
    band.closeSubpath();
    painter.fillPath(band, toQColor(s.color));
  };
  // Neighbouring sides share the slanted joint from outer to inner corner. With left 4 and top 2
  // it runs from (l, t) to (l + 4, t + 2).
  side(top, {l, t}, {r, t}, {r - right.width, t + top.width}, {l + left.width, t + top.width});
  side(right, {r, t}, {r, b}, {r - right.width, b - bottom.width},
       {r - right.width, t + top.width});
  side(bottom, {r, b}, {l, b}, {l + left.width, b - bottom.width},
       {r - right.width, b - bottom.width});
  side(left, {l, b}, {l, t}, {l + left.width, t + top.width}, {l + left.width, b - bottom.width});
}

void paintBoxBorder(QPainter &painter, const QRectF &rect, const BoxBorder &border,
                    BoxShape shape, const std::optional<BorderRadius> &radius) {
  // The helpers change pen, brush and render hint; the restore at the end hides that from the
  // caller.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  BorderRadius corners = radius.value_or(BorderRadius{});
  Color colour;
  // All sides are equal here, so the top one speaks for the four.
  if (border.isUniform()) {
    paintUniform(painter, rect, border.top, shape, corners);
  } else if ((shape == BoxShape::circle || !corners.isZero()) &&
             visibleColoursUniform(border, &colour)) {
    // One colour: the band between the outline grown by each side's outset
    // and shrunk by its inset.
    QRectF outerRect = rect.adjusted(-strokeOutset(border.left), -strokeOutset(border.top),
                                     strokeOutset(border.right), strokeOutset(border.bottom));
    QRectF innerRect = rect.adjusted(strokeInset(border.left), strokeInset(border.top),
                                     -strokeInset(border.right), -strokeInset(border.bottom));
    QPainterPath outer, inner;
    if (shape == BoxShape::circle) {
      outer.addEllipse(outerRect);
      inner.addEllipse(innerRect);
    } else {
      outer = roundedRectPath(outerRect, corners);
      BorderRadius innerCorners = corners;
      // Each inner corner loses the widths of the two sides that meet there: radius 10 with left 4
      // and top 2 becomes 6 by 8. Negative results are raised to 0 in `roundedRectPath`.
      innerCorners.topLeft = {corners.topLeft.x - border.left.width,
                              corners.topLeft.y - border.top.width};
      innerCorners.topRight = {corners.topRight.x - border.right.width,
                               corners.topRight.y - border.top.width};
      innerCorners.bottomLeft = {corners.bottomLeft.x - border.left.width,
                                 corners.bottomLeft.y - border.bottom.width};
      innerCorners.bottomRight = {corners.bottomRight.x - border.right.width,
                                  corners.bottomRight.y - border.bottom.width};
      inner = roundedRectPath(innerRect, innerCorners);
    }
    painter.fillPath(between(outer, inner), toQColor(colour));
  } else {
    // Sides that differ in colour, or include a hairline, are painted one by one with square
    // corners, whatever the radius or shape.
    QRectF outerRect = rect.adjusted(-strokeOutset(border.left), -strokeOutset(border.top),
                                     strokeOutset(border.right), strokeOutset(border.bottom));
    paintSquareSides(painter, outerRect, border);
  }
  painter.restore();
}

} // namespace kest
