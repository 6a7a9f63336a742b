#pragma once

#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/enums.h"

#include <QPointer>

class QAbstractSlider;

namespace kest {

class KestScrollbar;

// Which scrollables show the kit's scrollbar: vertical ones do, horizontal
// ones none (they still scroll by wheel). A view reads the nearest
// KestProvider<KestScrollBehavior>, else the one constant.
struct KestScrollBehavior {
  bool showsScrollbar(Axis axis) const { return axis == Axis::vertical; }
  static const KestScrollBehavior &of(const QWidget *widget);
  bool operator==(const KestScrollBehavior &) const = default;
};

// A scroll offset along one axis, from 0 (the content's start) to
// `maxOffset` (content extent less viewport extent, never negative).
class KestScrollPosition : public QObject {
  Q_OBJECT
public:
  explicit KestScrollPosition(QObject *parent = nullptr);

  double offset() const { return _offset; }
  double maxOffset() const { return _max; }
  double viewportExtent() const { return _viewport; }
  bool canScroll() const { return _max > 0; }

  // Clamped into 0..maxOffset.
  void setOffset(double offset);
  // The offset is clamped into the new range.
  void setExtents(double maxOffset, double viewportExtent);

  // A position that follows a view scrolling itself (its own, hidden
  // scroll bar) both ways, so a kit scrollbar can drive it. Owned by
  // `slider`.
  static KestScrollPosition *following(QAbstractSlider *slider);

signals:
  void offsetChanged(double offset);
  void extentsChanged();

private:
  double _offset = 0;
  double _max = 0;
  double _viewport = 0;
  QPointer<QAbstractSlider> _slider;
};

// The kit's scrollbar: painted over the trailing edge of a viewport (its
// parent), taking no layout room. It shows while the position moves and
// while the pointer is over its strip, and fades out 600 ms after both
// stop. Dragging the thumb and pressing the track scroll. Content that fits
// shows no bar; a bar faded out hands presses on its strip to what lies
// beneath until it shows again.
class KestScrollbar : public KestWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kTimeToFade{600};
  static constexpr std::chrono::milliseconds kFadeDuration{300};
  static constexpr double kMinThumbLength = 18;

  // A vertical bar over `viewport`, following `position`.
  KestScrollbar(QWidget *viewport, KestScrollPosition *position);

  KestScrollPosition *position() const { return _position; }
  // 0 (faded out) to 1.
  double opacity() const;
  // The thumb in the bar's coordinates; empty when the content fits.
  QRectF thumbRect() const;

protected:
  void refresh() override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void place();
  void reveal();
  void scheduleFade();
  double trackStart() const;
  double trackLength() const;
  bool passOn(QMouseEvent *event);

  QPointer<KestScrollPosition> _position;
  KestAnimationController *_fade;
  KestTimerHandle _fadeTimer;
  double _thickness = 8;
  double _radius = 999;
  double _crossMargin = 1;
  double _mainMargin = 1;
  QColor _thumbColor;
  bool _hovered = false;
  bool _dragging = false;
  double _dragOrigin = 0;
  double _dragStartOffset = 0;
  // What a press passed on went to; its moves and release follow it there.
  QPointer<QWidget> _passedTo;
  bool _passing = false;
};

// Scrolls one child along one axis. The child is the one item of a kit
// container (so it is placed by its box and keeps its ring), as wide as the
// view and as high as it asks for a vertical view, as high as the view and
// as wide as it asks for a horizontal one; across the axis what the child
// paints beyond the view's box is the view's overflow (a ring at a side is
// not cut), along it the view clips. Qt draws no scroll bar here: a
// vertical view shows the kit's KestScrollbar per KestScrollBehavior. The
// wheel scrolls either axis; a wheel that moves nothing goes on to the
// parent.
class KestScrollView : public KestWidget {
  Q_OBJECT
public:
  explicit KestScrollView(Axis axis = Axis::vertical, QWidget *child = nullptr,
                          QWidget *parent = nullptr);

  Axis axis() const { return _axis; }
  QWidget *child() const;
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);

  KestScrollPosition *position() const { return _position; }
  double offset() const;
  double maxOffset() const;
  void setOffset(double offset);
  // Scrolls the least that shows `descendant`'s box whole (its start when
  // it is longer than the viewport).
  void bringIntoView(const QWidget *descendant);

  // Null for an axis that shows none.
  KestScrollbar *scrollbar() const { return _scrollbar; }

  QMarginsF paintOverflow() const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

signals:
  // Every change of the offset, whoever made it.
  void offsetChanged(double offset);

protected:
  void refresh() override;
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void layoutContent();

  Axis _axis;
  KestSingleChildHost *_content;
  KestScrollPosition *_position;
  KestScrollbar *_scrollbar = nullptr;
};

} // namespace kest
