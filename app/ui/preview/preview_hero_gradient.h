#pragma once

#include "kest/src/utils/kest_widget.h"

#include <QColor>
#include <QFutureWatcher>
#include <QImage>

#include <array>

class QPainter;

namespace kest {
class KestAnimationController;
}

namespace tarnwick {

// A soft four-colour mesh: the colours are anchored at the top-left,
// top-right, bottom-left and bottom-right corners and drift on slow closed
// paths, the sample grid is warped by a sine, and a fixed noise tile adds
// grain. Rendered at an eighth of the size each way and scaled up smoothly.
class MeshGradientPainter {
public:
  struct Options {
    double frequency; // of the warp across the area
    double amplitude; // of the warp, in logical pixels
    double speed;     // time scale of drift and warp
    double grain;     // strength of the noise tile, 0 to 1
  };

  MeshGradientPainter(std::array<QColor, 4> colors, Options options);

  const Options &options() const { return _options; }
  // The picture at `seconds` over `rect`.
  void paint(QPainter &painter, const QRectF &rect, double seconds);
  // The same picture for a `size` area at `ratio` device pixels per logical
  // one, made on any thread (the painter's state is only read); drawn into
  // `reuse` when that is of that size and not shared.
  QImage picture(QSize size, double ratio, double seconds, QImage reuse = {}) const;
  // The low-resolution frame for a `size` area.
  QImage frame(QSize size, double seconds) const;
  // The grain, the same for every painter.
  static QImage grainTile(double strength);

private:
  void draw(QPainter &painter, const QRectF &rect, const QImage &frame) const;

  std::array<QColor, 4> _colors;
  Options _options;
  QImage _grain;
  // The last frame, so a paint of part of the area at the same time
  // computes nothing.
  QImage _frame;
  QSize _frameSize;
  double _frameSeconds = 0;
};

// The moving background around the phone: the preview's mesh gradient under
// `content`, which fills it. Its time comes from the kit's animation clock
// and advances only while animated; stopping keeps the last picture. The
// pictures of a running animation are made on a worker thread, so a frame
// costs the UI thread a copy of what shows; a paint at a new size or pixel
// ratio makes its picture at once. A picture shows on the animation tick
// after it arrives, with whatever else moves then.
class PreviewHeroGradient : public kest::KestWidget {
  Q_OBJECT
public:
  PreviewHeroGradient(bool animate, QWidget *content, QWidget *parent = nullptr);
  ~PreviewHeroGradient() override;

  bool animate() const { return _animate; }
  void setAnimate(bool animate);
  QWidget *content() const { return _content; }
  // Seconds of animation shown so far.
  double time() const { return _time; }
  kest::KestAnimationController *controller() const { return _controller; }
  // The time of the picture that shows, and how many pictures the UI
  // thread made itself (a new size or pixel ratio) and the worker made (and
  // a tick showed).
  double pictureTime() const { return _pictureTime; }
  const QImage &picture() const { return _picture; }
  int picturesMadeHere() const { return _madeHere; }
  int picturesMadeOnWorker() const { return _madeOnWorker; }

  static const MeshGradientPainter::Options &options();
  static const std::array<QColor, 4> &colors();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void advance(double value);
  void makeNextPicture();
  void pictureMade();
  void showPicture();

  bool _animate;
  QWidget *_content;
  kest::KestAnimationController *_controller;
  MeshGradientPainter _painter;
  double _time = 0;
  double _lastValue = 0;
  // What shows, at the widget's size and the ratio it was made for.
  QImage _picture;
  double _pictureTime = 0;
  // The picture shown before, which the worker draws the next one into.
  QImage _spare;
  // The worker's picture on its way, and the one that arrived for the next
  // tick.
  QFutureWatcher<QImage> _making;
  double _makingTime = 0;
  QImage _arrived;
  double _arrivedTime = 0;
  // The generation a picture on its way was asked in; -1 when none is.
  int _generation = 0, _makingGeneration = -1;
  int _madeHere = 0, _madeOnWorker = 0;
};

} // namespace tarnwick
