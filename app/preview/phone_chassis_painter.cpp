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

// One pass of a box blur of `radius` over the alpha rows (or columns). The
// columns are walked a row at a time with a running sum for each, so the
// pass reads memory in order.
void boxBlur(std::vector<float> &alpha, int width, int height, int radius, bool rows) {
  const double size = 2 * radius + 1;
  if (rows) {
    std::vector<float> line(width);
    for (int y = 0; y < height; ++y) {
      float *row = alpha.data() + std::size_t(y) * width;
      auto at = [&](int x) -> float { return x >= 0 && x < width ? row[x] : 0; };
      double sum = 0;
      for (int i = -radius; i <= radius; ++i)
        sum += at(i);
      for (int x = 0; x < width; ++x) {
        line[x] = float(sum / size);
        sum += at(x + radius + 1) - at(x - radius);
      }
      std::copy(line.begin(), line.end(), row);
    }
    return;
  }
  auto row = [&](int y) { return alpha.data() + std::size_t(y) * width; };
  std::vector<double> sum(width, 0);
  for (int y = 0; y <= radius && y < height; ++y)
    for (int x = 0; x < width; ++x)
      sum[x] += row(y)[x];
  // The rows y - radius to y as they were, overwritten by then.
  std::vector<float> kept(std::size_t(width) * (radius + 1));
  const std::vector<float> none(width, 0);
  for (int y = 0; y < height; ++y) {
    float *out = row(y);
    std::copy(out, out + width, kept.begin() + std::size_t(y % (radius + 1)) * width);
    for (int x = 0; x < width; ++x)
      out[x] = float(sum[x] / size);
    const float *in = y + radius + 1 < height ? row(y + radius + 1) : none.data();
    const float *gone = y - radius >= 0 ? kept.data() + std::size_t((y - radius) % (radius + 1)) * width : none.data();
    for (int x = 0; x < width; ++x)
      sum[x] += in[x] - gone[x];
  }
}

// The body's shape (`area` less the inset) blurred with `sigma`, black at
// `opacity`, with `pad` pixels around it: an alpha image, which paints as
// black.
QImage blurredShadow(const QRectF &area, const QRectF &body, double sigma, float opacity, int pad) {
  const int width = int(std::ceil(area.width())) + 2 * pad, height = int(std::ceil(area.height())) + 2 * pad;
  QImage shape(width, height, QImage::Format_Alpha8);
  shape.fill(0);
  {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(body.translated(pad - area.left(), pad - area.top()), kRadius), Qt::black);
  }
  std::vector<float> alpha;
  alpha.reserve(std::size_t(width) * height);
  for (int y = 0; y < height; ++y)
    alpha.insert(alpha.end(), shape.constScanLine(y), shape.constScanLine(y) + width);
  // Three box passes come close to a Gaussian of this sigma.
  const int radius = std::max(1, int(std::lround(sigma * std::sqrt(12.0 / 3 + 1) / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(alpha, width, height, radius, true);
    boxBlur(alpha, width, height, radius, false);
  }
  for (int y = 0; y < height; ++y) {
    uchar *row = shape.scanLine(y);
    const float *from = alpha.data() + std::size_t(y) * width;
    for (int x = 0; x < width; ++x)
      row[x] = uchar(std::clamp(int(from[x] * opacity), 0, 255));
  }
  return shape;
}

// The body's shape blurred with `sigma`, black at `opacity`, `dy` lower. The
// blur costs far more than a frame, and a loading preview repaints the phone
// every frame: the last shadows made are kept, by what they depend on.
void paintShadow(QPainter &painter, const QRectF &area, const QRectF &body, double sigma, double dy, float opacity) {
  struct Made {
    QSizeF size;
    double sigma;
    float opacity;
    QImage image;
  };
  static std::deque<Made> made;
  constexpr std::size_t kKept = 8;
  const int pad = int(std::ceil(sigma * 3));
  auto found = std::find_if(made.begin(), made.end(), [&](const Made &m) {
    return m.size == area.size() && m.sigma == sigma && m.opacity == opacity;
  });
  if (found == made.end()) {
    if (made.size() == kKept)
      made.pop_back();
    made.push_front({area.size(), sigma, opacity, blurredShadow(area, body, sigma, opacity, pad)});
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
    paintShadow(painter, area, body, 14, 10, int(255 * (_dark ? 0.75 : 0.45)) / 255.0f);
    paintShadow(painter, area, body, 3, 2, int(255 * 0.22) / 255.0f);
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
