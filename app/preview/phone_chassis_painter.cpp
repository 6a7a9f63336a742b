#include "app/preview/phone_chassis_painter.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace tarnwick::preview {

namespace {

constexpr double kInset = 3;
constexpr double kRadius = 46;
const QColor kMetalLight(0xB4, 0xB4, 0xBA);
const QColor kMetalDark(0x6E, 0x6E, 0x74);
const QColor kMetalEnd(0x8A, 0x8A, 0x90);

QPainterPath rounded(const QRectF &rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void metalStops(QLinearGradient &gradient) {
  gradient.setColorAt(0, kMetalLight);
  gradient.setColorAt(0.55, kMetalDark);
  gradient.setColorAt(1, kMetalEnd);
}

// One pass of a box blur of `radius` over the alpha rows (or columns).
void boxBlur(std::vector<float> &alpha, int width, int height, int radius, bool rows) {
  const int lines = rows ? height : width, length = rows ? width : height;
  std::vector<float> line(length);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float & { return rows ? alpha[l * width + i] : alpha[i * width + l]; };
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
      sum += (i >= 0 && i < length) ? at(i) : 0;
    for (int i = 0; i < length; ++i) {
      line[i] = float(sum / (2 * radius + 1));
      const int out = i - radius, in = i + radius + 1;
      sum += (in < length ? at(in) : 0) - (out >= 0 ? at(out) : 0);
    }
    for (int i = 0; i < length; ++i)
      at(i) = line[i];
  }
}

// The body's shape (`area` less the inset) blurred with `sigma`, in `color`,
// with `pad` pixels around it.
QImage blurredShadow(const QRectF &area, const QRectF &body, double sigma, const QColor &color, int pad) {
  const int width = int(std::ceil(area.width())) + 2 * pad, height = int(std::ceil(area.height())) + 2 * pad;
  QImage shape(width, height, QImage::Format_Alpha8);
  shape.fill(0);
  {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(body.translated(pad - area.left(), pad - area.top()), kRadius), Qt::black);
  }
  std::vector<float> alpha(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const uchar *row = shape.constScanLine(y);
    for (int x = 0; x < width; ++x)
      alpha[y * width + x] = row[x];
  }
  // Three box passes come close to a Gaussian of this sigma.
  const int radius = std::max(1, int(std::lround(sigma * std::sqrt(12.0 / 3 + 1) / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(alpha, width, height, radius, true);
    boxBlur(alpha, width, height, radius, false);
  }
  QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<QRgb *>(shadow.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int a = int(alpha[y * width + x] * color.alphaF());
      row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), std::clamp(a, 0, 255)));
    }
  }
  return shadow;
}

// The body's shape blurred with `sigma`, in `color`, `dy` lower. The blur
// costs far more than a frame, and a loading preview repaints the phone every
// frame: the last shadows made are kept, by what they depend on.
void paintShadow(QPainter &painter, const QRectF &area, const QRectF &body, double sigma, double dy,
                 const QColor &color) {
  struct Made {
    QSizeF size;
    double sigma;
    QRgb color;
    QImage image;
  };
  static std::deque<Made> made;
  constexpr std::size_t kKept = 8;
  const int pad = int(std::ceil(sigma * 3));
  auto found = std::find_if(made.begin(), made.end(), [&](const Made &m) {
    return m.size == area.size() && m.sigma == sigma && m.color == color.rgba();
  });
  if (found == made.end()) {
    if (made.size() == kKept)
      made.pop_back();
    made.push_front({area.size(), sigma, color.rgba(), blurredShadow(area, body, sigma, color, pad)});
    found = made.begin();
  }
  painter.drawImage(QPointF(area.left() - pad, area.top() - pad + dy), found->image);
}

void paintKey(QPainter &painter, const QRectF &key) {
  QLinearGradient metal(key.topLeft(), key.bottomLeft());
  metalStops(metal);
  painter.fillPath(rounded(key, 1.5), metal);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 110), 0.5));
  painter.drawPath(rounded(key.adjusted(0.9, 0.9, -0.9, -0.9), 1.5));
  painter.setPen(QPen(Qt::black, 0.6));
  painter.drawPath(rounded(key.adjusted(0.3, 0.3, -0.3, -0.3), 1.5));
}

} // namespace

void PhoneChassisPainter::paint(QPainter &painter, const QRectF &area, bool shadows) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = area.adjusted(kInset, kInset, -kInset, -kInset);
  if (shadows) {
    paintShadow(painter, area, body, 14, 10, QColor(0, 0, 0, int(255 * (_dark ? 0.75 : 0.45))));
    paintShadow(painter, area, body, 3, 2, QColor(0, 0, 0, int(255 * 0.22)));
  }

  // The keys are placed on the upright phone and turned with it.
  painter.save();
  painter.translate(area.topLeft());
  double width = area.width(), height = area.height();
  if (_landscape) {
    std::swap(width, height);
    painter.translate(area.width(), 0);
    painter.rotate(90);
  }
  const double h = height - 6;
  auto span = [&](double from, double to) { return std::pair(from * h + 3, to * h + 3); };
  for (const auto &[top, bottom] : {span(0.14, 0.19), span(0.21, 0.30), span(0.31, 0.40)})
    paintKey(painter, QRectF(0, top, 5, bottom - top));
  const auto [top, bottom] = span(0.24, 0.38);
  paintKey(painter, QRectF(width - 5, top, 5, bottom - top));
  painter.restore();

  painter.setPen(Qt::NoPen);
  painter.fillPath(rounded(body, kRadius), Qt::black);
  QLinearGradient rim(body.topLeft(), body.bottomRight());
  metalStops(rim);
  painter.fillPath(rounded(body.adjusted(1.2, 1.2, -1.2, -1.2), kRadius - 1.2), rim);
  painter.fillPath(rounded(body.adjusted(2.4, 2.4, -2.4, -2.4), kRadius - 2.4), QColor(0x2E, 0x2E, 0x32));
  painter.fillPath(rounded(body.adjusted(4.3, 4.3, -4.3, -4.3), kRadius - 4.3), QColor(0x06, 0x06, 0x07));
  painter.restore();
}

} // namespace tarnwick::preview
