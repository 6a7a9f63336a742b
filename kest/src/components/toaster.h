#pragma once

#include "kest/src/theme/data.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/shadow.h"
#include "kest/src/utils/window_watch.h"

#include "core/async/one_shot.h"

#include <qcorotask.h>

#include <QPointer>

#include <chrono>

namespace kest {

class KestAnimate;
class KestDefaultTextStyle;
class KestIconButton;
class KestToaster;

// How a toast looks, from its variant's toast theme and the theme data.
struct KestToastLook {
  Color ink;
  std::shared_ptr<const KestShadowDecoration> box;
  EdgeInsets padding; // resolved for the direction
  TextStyle titleStyle;
  TextStyle descriptionStyle;
  // The theme's close control, if it has one.
  KestWidgetBuilder closeIcon;
  KestPosition closePosition;
};

KestToastLook resolveToast(const KestToastTheme &theme, const KestThemeData &data,
                           KestToastVariant variant, TextDirection direction);

// A short notification card: a title, an optional description below it, and
// a close control that shows while the pointer is over the card. From the
// theme's `md` breakpoint of the window up it is 420 wide, below that as wide
// as it is given. The title and description are the caller's widgets; a
// breakpoint change lays them out again, never rebuilds them.
class KestToast : public KestWidget {
  Q_OBJECT
public:
  static constexpr double kWideWidth = 420;

  KestToast(QWidget *title, QWidget *description = nullptr,
            KestToastVariant variant = KestToastVariant::primary, QWidget *parent = nullptr);

  QWidget *title() const { return _title; }
  QWidget *description() const { return _description; }
  KestToastVariant variant() const { return _variant; }
  bool hovered() const { return _hovered; }
  // Null when the theme's close builder answers no widget.
  QWidget *closeControl() const { return _close; }
  const KestToastLook &look() const { return _look; }

  // The toast's width in `available`: 420 at most from `md` up, else all of
  // it.
  double widthIn(double available) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;
  bool event(QEvent *event) override;

private:
  bool wide() const;
  void setHovered(bool hovered);
  void buildClose();
  void place();
  void pressClose();
  double columnHeight(double width, double *titleHeight = nullptr) const;

  QWidget *_title;
  QWidget *_description;
  KestToastVariant _variant;
  KestDefaultTextStyle *_titleStyle;
  KestDefaultTextStyle *_descriptionStyle = nullptr;
  KestToastLook _look;
  QPointer<QWidget> _close;
  KestIconButton *_defaultClose = nullptr;
  // The builder the close control came from (none: the default button).
  KestWidgetBuilder _closeBuilder;
  bool _closeBuilt = false;
  bool _hovered = false;
};

// Offers the toaster to the widgets below it.
class KestToasterScope : public KestInherited {
  Q_OBJECT
public:
  explicit KestToasterScope(KestToaster *toaster);
  KestToaster *toaster() const;
};

// The in (visible) or out effects of a toast at `alignment`. A slide is a
// move by the toast's own size: from below for the bottom alignments, out to
// the right for the right ones, and so on; the centre fades and scales.
EffectList kestToasterEffects(const Alignment &alignment, bool visible, Size toast);

// The kit's one-at-a-time notification host: `child` fills it and one toast
// at a time sits above it, at its theme's alignment 16 inside the edges. A
// shown toast stays 5 s; a newer one replaces it at once, without a queue.
// The toast's place is a second child raised above the content, so it lies
// above every page and dialog of the content; a press beside the toast, in
// its margin, reaches the content.
class KestToaster : public KestWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::seconds kToastDuration{5};
  static constexpr double kMargin = 16;

  explicit KestToaster(QWidget *child = nullptr, QWidget *parent = nullptr);
  ~KestToaster() override;

  QWidget *child() const { return _child; }
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);

  // The nearest toaster at or above `widget`, listening; null without one.
  static KestToaster *maybeOf(const QWidget *widget);
  // Throws KestError when there is none.
  static KestToaster *of(const QWidget *widget);

  // Shows `toast` now and takes it; one on screen is replaced without an out
  // animation and deleted later.
  void show(KestToast *toast);
  using QWidget::show;
  // Ends when the toast is gone; a hide overtaken by a `show` or a later
  // `hide` ends at once and leaves the toast to the newer call. (It hides
  // the toast: the toaster itself hides with setVisible(false).)
  QCoro::Task<void> hide(bool animate = true);

  KestToast *toast() const { return _toast; }
  // False from a `hide` on: the out effects play.
  bool toastVisible() const { return _visible; }
  KestAnimationController *animation() const { return _animation; }
  // The raised child whose box is the toast's place.
  QWidget *toastHost() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *) override;
  bool event(QEvent *event) override;

private:
  void place();
  void clearToast();

  QPointer<QWidget> _child;
  KestAnimate *_host;
  KestAnimationController *_animation;
  QPointer<KestToast> _toast;
  bool _visible = false;
  KestTimerHandle _timer;
  quint64 _generation = 0;
  tarnwick::OneShot<void> _hideEnd;
  // What the effects were last made for.
  std::optional<std::tuple<Alignment, bool, Size>> _effectsKey;
  // The width rule follows the window's breakpoint.
  WindowWatch *_window = new WindowWatch(this, WindowWatch::Self::skip, [this] { place(); });
};

} // namespace kest
