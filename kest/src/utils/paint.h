#pragma once

// Conversions to Qt paint types and the painting primitives the kit's
// painters share. QPainter has no blur mask filter and does not anti-alias
// clip paths, so masks and blurs are done on offscreen layers here.
#include "kest/src/utils/box_border.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace kest {

inline QColor toQColor(Color c) { return QColor::fromRgba(c.value()); }
inline QPointF toQPointF(Offset o) { return {o.dx, o.dy}; }

// A rounded rectangle with elliptical corners (already resolved for the text
// direction). Corners too large for the rectangle are scaled down together.
QPainterPath roundedRectPath(const QRectF &rect, const BorderRadius &radius);
// The rectangle grown by `amount` on every side, each corner radius grown by
// it too and clamped at zero (negative amounts shrink).
QPainterPath inflatedRoundedRectPath(const QRectF &rect, const BorderRadius &radius,
                                     double amount);

// The ratio of the pixels the painter fills, as Qt scales to them. A widget
// reports its screen's, yet it is painted into its window's backing store
// or, by QWidget::render, into an image or pixmap of any ratio.
double targetRatio(const QPainter &painter);
// Where `point` lies within its pixel of the painter's target, in the
// painter's units at the target's ratio: a widget's painter starts where the
// widget lies in its window, on no pixel at a fractional ratio. Zero under
// rotation or shear.
QPointF targetPhase(const QPainter &painter, QPointF point);
// The rectangle snapped outward to the grid of `ratio` pixels a unit.
QRectF alignedOut(const QRectF &rect, double ratio);
// The same on the painter's target, whose grid passes through where the
// painter's origin lies in it; `ratio` below the target's is a coarser grid
// through the same point (a blur worked out on fewer pixels).
QRectF alignedToTarget(const QPainter &painter, const QRectF &rect, double ratio);

enum class MaskMode { keepInside, keepOutside };

// Runs `draw` on a transparent layer covering `bounds`, keeps the part inside
// (or outside) the anti-aliased `mask`, and composes the layer onto the
// painter. The layer is at the target's ratio, on its pixel grid.
void paintMasked(QPainter &painter, const QRectF &bounds, const QPainterPath &mask,
                 MaskMode mode, const std::function<void(QPainter &)> &draw);
// The masked layer itself, its pixels at `devicePixelRatio`.
QImage maskedLayer(const QRectF &bounds, double devicePixelRatio, const QPainterPath &mask,
                   MaskMode mode, const std::function<void(QPainter &)> &draw);

// Gaussian blur (three box passes) of an image, in place; sigma in pixels of
// the image. An alpha-only image (Format_Alpha8) blurs its one channel; any
// other is blurred as premultiplied ARGB, every channel alike.
void blurImage(QImage &image, double sigma);
// The image blurred alike, worked out at a fraction of its size (one sigma-th
// each way, at most an eighth) and scaled back: averaging down and scaling
// up smoothly is itself most of the blur. For whole windows (the dialog's
// backdrop, made on a worker); fine detail comes out a little softer, and
// the edges keep their colour instead of fading out.
QImage blurredImage(const QImage &image, double sigma);

// The toolkit's painting of a box border: uniform borders follow the rounded
// outline (or the circle); non-uniform ones are drawn side by side, following
// the rounded outline only when their visible sides share one colour.
void paintBoxBorder(QPainter &painter, const QRectF &rect, const BoxBorder &border,
                    BoxShape shape, const std::optional<BorderRadius> &radius);

// Each solid side as a band along its edge with ends cut diagonally where
// neighbours meet; a solid side of width 0 as a hairline.
void paintSquareSides(QPainter &painter, const QRectF &rect, const BoxBorder &border);

} // namespace kest
