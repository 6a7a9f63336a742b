#pragma once

#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/composed_pixels.h"
#include "kest/src/utils/kest_widget.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestDefaultTextStyle;
class KestFlex;
class KestIconButton;
class KestKeyBindings;

struct KestDialogProps {
  KestDialogVariant variant = KestDialogVariant::primary;
  // Over the theme's constraints.
  std::optional<BoxConstraints> constraints;
  std::optional<MainAxisSize> actionsMainAxisSize;
  std::optional<MainAxisAlignment> actionsMainAxisAlignment;
  bool operator==(const KestDialogProps &) const = default;
};

// The kit's dialog panel: title, optional description, body and actions,
// with a close button when the theme has its icon. It fills its route and
// places the panel itself. Below the theme's sm breakpoint it centres the
// texts, stacks the actions (the first lowest), widens them and squares the
// corners; a switch moves the caller's widgets, never rebuilds them.
class KestDialog : public KestPropsWidget<KestDialogProps> {
  Q_OBJECT
public:
  explicit KestDialog(Props props = {}, QWidget *parent = nullptr);
  ~KestDialog() override;

  KEST_PROP(KestDialogVariant, variant, setVariant)
  KEST_PROP(std::optional<BoxConstraints>, constraints, setConstraints)

  // Each takes its widgets and deletes those before.
  void setTitle(QWidget *title);
  void setDescription(QWidget *description);
  void setChild(QWidget *child);
  void setActions(std::vector<QWidget *> actions);

  // The dialog's way out (its Cancel or Dismiss), which Escape takes while
  // the focus is in the dialog; empty: Escape is left to the route.
  void setOnEscape(std::function<void()> onEscape);

  QWidget *title() const { return _title; }
  QWidget *panel() const;
  // Null when the theme has no close icon.
  KestIconButton *closeButton() const { return _close; }
  bool isNarrow() const { return _narrow; }
  // Where it paints: the panel and its shadows.
  QRect paintedRect() const;

  QSize sizeHint() const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void rebuildColumns();
  void applyLayout();
  void placePanel();
  bool narrowFor(const KestThemeData &theme) const;

  QWidget *_panel;
  KestFlex *_outer;
  KestFlex *_inner;
  QWidget *_scroll;
  KestFlex *_actions;
  KestTheme *_actionsTheme = nullptr;
  KestIconButton *_close = nullptr;
  KestKeyBindings *_escape = nullptr;
  QPointer<QWidget> _title;
  QPointer<QWidget> _description;
  QPointer<QWidget> _child;
  std::vector<QPointer<QWidget>> _actionWidgets;
  KestDialogTheme::Ptr _theme;
  KestThemeData::Ptr _data;
  QPointer<QWidget> _window;
  bool _narrow = false;
};

// The route of a dialog: a popup route over a barrier of the primary
// dialog theme's colour and, with a sigma above 0, a blurred picture of the
// routes below. The page plays the entry effects from the push and the
// exit effects from the pop.
//
// The picture is what the window composed below the route (its host copies
// the backing store's pixels under it as it paints, from a change below to
// its grab), blurred on a worker and faded in when it arrives; one blur is
// on its way at a time, and one that a newer grab or the pop overtook is
// dropped.
//
// The picture follows the routes below when their state changes: a widget
// there shown, hidden or taken away, or one asking for layout (a kit
// widget does on every change of its props, so a new text does). Repaints
// alone, the frames of an animation, are not a change. A change is grabbed
// after the events queued with it, and at most once a kRegrabInterval.
class KestDialogRoute : public KestPopupRoute {
  Q_OBJECT
public:
  KestDialogRoute(PageBuilder builder, bool barrierDismissible, Color barrierColor,
                  double blurSigma, EffectList animateIn, EffectList animateOut);
  ~KestDialogRoute() override;

  double blurSigma() const { return _blurSigma; }
  // The page under the entry effects, the exit's from the pop.
  KestRouteTransition *transition() const { return _transition; }
  // Grabs the routes below again after the events queued now, for a change
  // the picture cannot see (a new theme).
  void refreshBackdrop() { scheduleGrab(); }
  // How many times the routes below were grabbed.
  int backdropGrabs() const { return _grabs; }
  // The blurred picture shown (null before the first arrives).
  const QImage &backdrop() const { return _backdrop; }
  // Nothing below shows: the route is in, not leaving, and an opaque
  // picture covers the window whole.
  bool hidesBelow() const;
  // A blur is on its way from the worker.
  bool backdropPending() const { return _blurring; }
  // Waits for the blur on its way and shows it whole, without the fade: for
  // a test on a manual clock or a shot of the window.
  void finishBackdrop();
  // That for every dialog route in `window`.
  static void finishBackdrops(QWidget *window);
  // The backdrop made of `below`, the window's pixels under the route, at
  // `sigma` device pixels.
  static QImage blurredBackdrop(const QImage &below, double sigma);
  // Where the blurs are made, one at a time: not Qt's global pool, on which
  // the raster engine splits its large fills and waits for them.
  static QThreadPool *blurPool();

  // At most this often the backdrop follows the routes below.
  static constexpr std::chrono::milliseconds kRegrabInterval{500};
  // A blur that arrives fades in over this.
  static constexpr std::chrono::milliseconds kBackdropFade{150};

protected:
  QWidget *buildTransitions(QWidget *page) override;
  void popStarted() override;
  void paintBehind(QPainter &painter, const QRect &rect) override;
  void hostResized() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Plays `effects` on the page from their start.
  void play(const EffectList &effects);
  void scheduleGrab();
  void grabBelow();
  void startBlur();
  void blurArrived();
  // A copy another route left counts once this one painted over it whole.
  bool belowComplete() const { return _captured && _below.complete(); }
  bool isBelow(const QObject *object) const;
  void belowChanged();

  double _blurSigma;
  EffectList _animateIn;
  EffectList _animateOut;
  QPointer<KestRouteTransition> _transition;
  KestComposedPixels _below;
  bool _captured = false;
  QFutureWatcher<QImage> *_blur;
  KestAnimationController *_fade;
  QImage _backdrop;
  // The one shown before, under the new one while it fades in.
  QImage _fadingOut;
  // Each grab is one more; a blur of an older one is dropped.
  int _generation = 0;
  int _blurGeneration = 0;
  bool _blurring = false;
  // A grab waits for the blur on its way, or for the window to compose all
  // of what is below.
  bool _blurWanted = false;
  bool _grabPending = false;
  bool _regrabPending = false;
  bool _grabbing = false;
  int _grabs = 0;
  std::optional<KestTime> _lastGrab;
};

namespace detail {
// Pushes the dialog route at once; the caller types its result.
KestDialogRoute *pushKestDialog(QWidget *context, const std::function<QWidget *(QWidget *)> &builder,
                                bool barrierDismissible, std::optional<double> barrierBlurSigma,
                                const std::function<void(KestRoute *)> &typeResult);
} // namespace detail

// Shows the page `builder` makes (with the theme in force at `context`)
// as a dialog on the nearest navigator. The answer settles at the pop:
// its value, or nothing for the barrier, Escape, the close button or a pop
// without one. Throws KestError when `context` has no navigator or theme.
template <class T>
tarnwick::OneShot<std::optional<T>>
showKestDialog(QWidget *context, const std::function<QWidget *(QWidget *)> &builder,
               bool barrierDismissible = true, std::optional<double> barrierBlurSigma = {}) {
  tarnwick::OneShot<std::optional<T>> answer;
  detail::pushKestDialog(context, builder, barrierDismissible, barrierBlurSigma,
                         [&answer](KestRoute *route) { answer = route->result<T>(); });
  return answer;
}

} // namespace kest
