#include "app/ui/preview/preview_hero_gradient.h"

#include "kest/src/components/dialog.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/paint.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <numbers>

namespace tarnwick {
using namespace kest;

namespace {

constexpr int kScaleDown = 8;
constexpr int kGrainTile = 96;
constexpr quint32 kGrainSeed = 0x7A2D5u;
// One loop of the animation controller; the time adds the loops up.
constexpr auto kLoop = std::chrono::seconds(60);
// The mesh drifts a few pixels a second: ten pictures a second move it in
// steps of under a pixel, and the ambient frames in between (the overlay's
// sweep) leave the area around the phone out of what the window uploads.
constexpr double kPictureSeconds = 0.1;
// Under a dialog's blurred picture of the window nothing of the gradient
// shows: a picture a second keeps what shows as the dialog goes (and what a
// new grab takes) near the time, without repainting the dialog over it.
constexpr double kHiddenPictureSeconds = 1;
// The corners' drift: a fraction of the area, one closed figure every
// kDriftPeriod seconds at speed 1.
constexpr double kDrift = 0.22;
constexpr double kDriftPeriod = 24;

struct Anchor {
  float x, y;
};

// What the visible descendants of `widget` cover with opaque paint, in its
// coordinates (within their parents and masks).
QRegion opaqueCover(const QWidget *widget) {
  QRegion covered;
  for (const QObject *object : widget->children()) {
    if (!object->isWidgetType())
      continue;
    const auto *child = static_cast<const QWidget *>(object);
    if (child->isWindow() || !child->isVisible() || child->graphicsEffect())
      continue;
    QRegion region = child->testAttribute(Qt::WA_OpaquePaintEvent) ? QRegion(child->rect()) : opaqueCover(child);
    if (!child->mask().isEmpty())
      region &= child->mask();
    covered += region.translated(child->pos());
  }
  return covered & widget->rect();
}

// Whether a dialog above `widget`'s route hides the window below it.
bool hiddenUnderBackdrop(const QWidget *widget) {
  const KestRoute *own = KestRoute::maybeOf(widget);
  if (!own || own->isCurrent() || !own->navigator())
    return false;
  bool above = false;
  for (KestRoute *route : own->navigator()->routes()) {
    if (route == own) {
      above = true;
      continue;
    }
    const auto *dialog = qobject_cast<const KestDialogRoute *>(route);
    if (above && dialog && dialog->hidesBelow())
      return true;
  }
  return false;
}

} // namespace

MeshGradientPainter::MeshGradientPainter(std::array<QColor, 4> colors, Options options)
    : _colors(colors), _options(options), _grain(grainTile(options.grain)) {}

QImage MeshGradientPainter::grainTile(double strength) {
  QImage tile(kGrainTile, kGrainTile, QImage::Format_ARGB32_Premultiplied);
  QRandomGenerator random(kGrainSeed);
  for (int y = 0; y < kGrainTile; ++y) {
    auto *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
    for (int x = 0; x < kGrainTile; ++x) {
      const double v = random.generateDouble() * 2 - 1; // dark below 0, light above
      const int alpha = int(std::lround(std::abs(v) * strength * 255));
      const int level = v > 0 ? alpha : 0; // premultiplied white or black
      line[x] = qRgba(level, level, level, alpha);
    }
  }
  return tile;
}

QImage MeshGradientPainter::frame(QSize size, double seconds) const {
  const int w = std::max(1, (size.width() + kScaleDown - 1) / kScaleDown);
  const int h = std::max(1, (size.height() + kScaleDown - 1) / kScaleDown);
  QImage image(w, h, QImage::Format_RGB32);
  const double t = seconds * _options.speed;
  const double turn = 2 * std::numbers::pi * t / kDriftPeriod;
  // Corner anchors moving on Lissajous figures (1:2), each a phase apart,
  // so every path closes.
  static constexpr std::array<Anchor, 4> corners{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  std::array<Anchor, 4> anchors;
  for (int i = 0; i < 4; ++i) {
    const double phase = i * std::numbers::pi / 2;
    const double inX = kDrift * (0.5 + 0.5 * std::sin(turn + phase));
    const double inY = kDrift * (0.5 + 0.5 * std::sin(2 * turn + phase));
    anchors[i] = {float(corners[i].x ? 1 - inX : inX), float(corners[i].y ? 1 - inY : inY)};
  }
  std::array<std::array<float, 3>, 4> rgb;
  for (int i = 0; i < 4; ++i)
    rgb[i] = {float(_colors[i].redF()), float(_colors[i].greenF()), float(_colors[i].blueF())};
  const double ax = size.width() > 0 ? _options.amplitude / size.width() : 0;
  const double ay = size.height() > 0 ? _options.amplitude / size.height() : 0;
  const double wave = t * 0.9;
  // The warp along x depends on the row only and along y on the column only,
  // so each is one sine per row or column.
  std::vector<float> shiftX(h), shiftY(w);
  for (int y = 0; y < h; ++y)
    shiftX[y] = float(ax * std::sin(_options.frequency * (y + 0.5) / h + wave));
  for (int x = 0; x < w; ++x)
    shiftY[x] = float(ay * std::sin(_options.frequency * (x + 0.5) / w + wave * 1.3 + 1.1));
  for (int y = 0; y < h; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    const float v0 = (y + 0.5f) / h;
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w + shiftX[y];
      const float v = v0 + shiftY[x];
      float r = 0, g = 0, b = 0, total = 0;
      for (int i = 0; i < 4; ++i) {
        const float du = u - anchors[i].x, dv = v - anchors[i].y;
        const float d2 = du * du + dv * dv + 1e-4f;
        const float weight = 1.0f / (d2 * d2);
        r += weight * rgb[i][0];
        g += weight * rgb[i][1];
        b += weight * rgb[i][2];
        total += weight;
      }
      line[x] = qRgb(int(r / total * 255 + 0.5f), int(g / total * 255 + 0.5f), int(b / total * 255 + 0.5f));
    }
  }
  return image;
}

void MeshGradientPainter::paint(QPainter &painter, const QRectF &rect, double seconds) {
  const QSize size = rect.size().toSize();
  if (_frame.isNull() || size != _frameSize || seconds != _frameSeconds) {
    _frame = frame(size, seconds);
    _frameSize = size;
    _frameSeconds = seconds;
  }
  draw(painter, rect, _frame);
}

QImage MeshGradientPainter::picture(QSize size, double ratio, double seconds, QImage reuse) const {
  const QSize device = (QSizeF(size) * ratio).toSize();
  QImage image = reuse.size() == device && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()
                     ? std::move(reuse)
                     : QImage(device, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  draw(painter, QRectF(QPointF(), size), frame(size, seconds));
  return image;
}

void MeshGradientPainter::draw(QPainter &painter, const QRectF &rect, const QImage &frame) const {
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, frame);
  if (_options.grain > 0) {
    // Tiled from the area's corner.
    painter.setBrushOrigin(rect.topLeft());
    painter.fillRect(rect, QBrush(_grain));
  }
  painter.restore();
}

const MeshGradientPainter::Options &PreviewHeroGradient::options() {
  static const MeshGradientPainter::Options options{
      .frequency = 3.5, .amplitude = 28, .speed = 1.2, .grain = 0.06};
  return options;
}

const std::array<QColor, 4> &PreviewHeroGradient::colors() {
  static const std::array<QColor, 4> colors{QColor::fromRgba(0xFF7ADCFD), QColor::fromRgba(0xFF3A8AE6),
                                            QColor::fromRgba(0xFF2E46A3), QColor::fromRgba(0xFF1A2262)};
  return colors;
}

PreviewHeroGradient::PreviewHeroGradient(bool animate, QWidget *content, QWidget *parent)
    : KestWidget(parent), _animate(animate), _content(content),
      _controller(new KestAnimationController(kLoop, this)), _painter(colors(), options()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (_content) {
    _content->setParent(this);
    _content->setGeometry(rect());
  }
  _controller->setAmbient(true);
  connect(_controller, &KestAnimationController::valueChanged, this, &PreviewHeroGradient::advance);
  connect(&_making, &QFutureWatcher<QImage>::finished, this, &PreviewHeroGradient::pictureMade);
  if (_animate)
    _controller->repeat();
}

// The controller goes first, so it never signals into a half-destroyed
// gradient.
PreviewHeroGradient::~PreviewHeroGradient() { delete _controller; }

void PreviewHeroGradient::setAnimate(bool animate) {
  if (animate == _animate)
    return;
  _animate = animate;
  if (animate) {
    _lastValue = 0;
    _controller->repeat();
  } else {
    _controller->stop();
    // The picture that shows stays; one on its way is dropped.
    ++_generation;
    _arrived = QImage();
  }
}

void PreviewHeroGradient::advance(double value) {
  if (!_animate)
    return;
  double step = value - _lastValue;
  if (step < 0)
    step += 1; // a new loop began
  _lastValue = value;
  _time += step * std::chrono::duration<double>(kLoop).count();
  // A picture that arrived shows on this tick, with whatever else animates,
  // so the window composes one frame for both. Hidden, it is taken in
  // without a repaint: the window paints it where a grab or the dialog's
  // exit needs it.
  const bool hidden = hiddenUnderBackdrop(this);
  if (!_arrived.isNull()) {
    _spare = std::exchange(_picture, std::exchange(_arrived, QImage()));
    _pictureTime = _arrivedTime;
    ++_madeOnWorker;
    if (!hidden)
      showPicture();
  }
  const double slack = std::chrono::duration<double>(KestAnimationController::kAmbientFrame).count() / 2;
  if (_time - _makingTime >= (hidden ? kHiddenPictureSeconds : kPictureSeconds) - slack)
    makeNextPicture();
}

// One picture on its way (or waiting for its tick) at a time; while the
// worker is behind, the next one is made at a later tick, at the time then.
void PreviewHeroGradient::makeNextPicture() {
  if (_makingGeneration != -1 || !_arrived.isNull())
    return;
  if (size().isEmpty() || !isVisible())
    return;
  _makingGeneration = _generation;
  _makingTime = _time;
  _making.setFuture(QtConcurrent::run(
      [painter = _painter, size = size(), ratio = devicePixelRatioF(), seconds = _time,
       reuse = std::exchange(_spare, QImage())]() mutable {
        return painter.picture(size, ratio, seconds, std::move(reuse));
      }));
}

void PreviewHeroGradient::pictureMade() {
  const bool current = _makingGeneration == _generation;
  _makingGeneration = -1;
  // Taken out of the future, so the picture is not shared when it comes
  // back as the spare.
  QImage made = _making.future().takeResult();
  if (current && made.size() == (QSizeF(size()) * devicePixelRatioF()).toSize()) {
    _arrived = std::move(made);
    _arrivedTime = _makingTime;
  } else {
    _spare = std::move(made);
  }
}

void PreviewHeroGradient::showPicture() {
  // Only what shows: under the phone's screen (the overlay, the page's
  // backdrop) nothing changes.
  const QRegion shown = QRegion(rect()) - opaqueCover(this);
  if (!shown.isEmpty())
    update(shown);
}

void PreviewHeroGradient::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  ++_generation;
  _arrived = QImage();
  if (_content)
    _content->setGeometry(rect());
}

void PreviewHeroGradient::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const double ratio = kest::targetRatio(painter);
  // Rendered at another ratio (a shot): that picture is made for it alone.
  if (ratio != devicePixelRatioF()) {
    _painter.paint(painter, rect(), _pictureTime);
    return;
  }
  if (_picture.size() != (QSizeF(size()) * ratio).toSize() || _picture.devicePixelRatio() != ratio) {
    _picture = _painter.picture(size(), ratio, _time);
    _pictureTime = _time;
    ++_madeHere;
  }
  painter.drawImage(QPointF(), _picture);
}

} // namespace tarnwick

#include "moc_preview_hero_gradient.cpp"
