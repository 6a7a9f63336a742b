#pragma once

// The kit's route stack (Qt has none): screens, dialogs and menus pushed
// over one another in one window. Each route lives in a route host, a
// full-size child of the navigator raised in push order, with an overlay of
// its own, so a route's popovers float above it and below later routes.

#include "core/async/one_shot.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/inherited.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <chrono>
#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

namespace kest {

class KestEffectsGraphicsEffect;
class KestNavigator;
class KestRouteHost;

// A route's page under its entry or exit effects. The page covers the
// window, so drawing it through a layer each frame would paint all of it
// offscreen every frame: instead the frames between rest draw one picture
// of the part that paints (a dialog's card), taken at the first visible
// frame of each run. At rest the page paints itself; a size change takes a
// new picture.
class KestRouteTransition : public KestSingleChildHost {
  Q_OBJECT
public:
  // Where the page paints, in this widget's coordinates; empty: all of it.
  using PaintedArea = std::function<QRect()>;

  explicit KestRouteTransition(QWidget *page, PaintedArea painted = {}, QWidget *parent = nullptr);

  // Follow it with `setEntries`, or fix a look with `setState`.
  KestEffectsGraphicsEffect *effect() const { return _effect; }
  // How many pictures of the page were taken.
  int pictures() const;

private:
  KestEffectsGraphicsEffect *_effect;
};

// Told of what the navigator it is given to does; the navigator does not
// own it.
class KestNavigatorObserver {
public:
  virtual ~KestNavigatorObserver() = default;
  // `previous`: the route below (null for the first).
  virtual void didPush(class KestRoute *route, KestRoute *previous) {}
  virtual void didPop(KestRoute *route, KestRoute *previous) {}
  // Taken out without a pop (the navigator going away).
  virtual void didRemove(KestRoute *route, KestRoute *previous) {}
};

// One entry of the stack. The navigator owns it once pushed; its page is
// built into the route host when it is pushed.
class KestRoute : public QObject {
  Q_OBJECT
public:
  using Milliseconds = std::chrono::milliseconds;
  // Builds the page; `context` is the route host, so lookups from the page
  // go through the navigator to the root.
  using PageBuilder = std::function<QWidget *(QWidget *context)>;

  explicit KestRoute(PageBuilder builder);
  // A route removed without a pop settles with nothing.
  ~KestRoute() override;

  // An opaque route hides the routes below once its entry has ended.
  virtual bool opaque() const = 0;
  virtual bool barrierDismissible() const { return false; }

  Milliseconds transitionDuration() const { return _transitionDuration; }
  Milliseconds reverseTransitionDuration() const { return _reverseTransitionDuration; }
  // Before the push.
  void setTransitionDurations(Milliseconds in, Milliseconds out);

  // 0 to 1 over the entry, back to 0 over the exit.
  KestAnimationController *animation() const { return _animation; }
  KestNavigator *navigator() const { return _navigator; }
  QWidget *host() const;
  QWidget *page() const { return _page; }

  // On the stack and not popping.
  bool isActive() const { return _navigator && !_popping; }
  // The active route on top.
  bool isCurrent() const;
  // The bottom route.
  bool isFirst() const;
  bool isPopping() const { return _popping; }

  // The route whose host holds `widget` on its logical chain.
  static KestRoute *maybeOf(const QWidget *widget);
  // Throws KestError when `widget` is in no route.
  static KestRoute *of(const QWidget *widget);

  // The result of the pop, typed: a pop with a value of another type throws
  // KestError and pops nothing; a pop without one (or the route going away)
  // gives nothing. Before the push.
  template <class T> tarnwick::OneShot<std::optional<T>> result() {
    tarnwick::OneShot<std::optional<T>> shot;
    _resultType = &typeid(T);
    _settle = [shot](std::any value) {
      if (value.has_value())
        shot.settle(std::optional<T>(std::any_cast<T>(std::move(value))));
      else
        shot.settle(std::optional<T>());
    };
    return shot;
  }
  // Settled at the pop (or the removal), whatever the result.
  tarnwick::OneShot<void> popped() const { return _popped; }

protected:
  // Wraps the built page in the route's transition (the page by default).
  virtual QWidget *buildTransitions(QWidget *page) { return page; }
  // The pop began (after the result was settled); exit transitions start.
  virtual void popStarted() {}
  // Paints behind the page, in the host's coordinates.
  virtual void paintBehind(QPainter &painter, const QRect &rect) {}
  // The host changed size.
  virtual void hostResized() {}
  // Whether the host takes the pointer input no page widget took.
  virtual bool hasBarrier() const { return false; }

private:
  friend class KestNavigator;
  friend class KestRouteHost;
  void install(KestNavigator *navigator, KestRouteHost *host);
  // Checks and settles the result; throws KestError for another type.
  void checkResult(const std::any &result) const;
  void settle(std::any result);

  PageBuilder _builder;
  Milliseconds _transitionDuration{300};
  Milliseconds _reverseTransitionDuration{300};
  KestAnimationController *_animation;
  QPointer<KestNavigator> _navigator;
  QPointer<KestRouteHost> _host;
  QPointer<QWidget> _page;
  // Where the focus was when the route was pushed (where a menu it was
  // opened from hands the focus back to).
  QPointer<QWidget> _focusBefore;
  const std::type_info *_resultType = nullptr;
  std::function<void(std::any)> _settle;
  tarnwick::OneShot<void> _popped;
  bool _popping = false;
};

// A full-window page: opaque, over the route below. The home has no
// transition; others may fade in and out.
class KestPageRoute : public KestRoute {
  Q_OBJECT
public:
  explicit KestPageRoute(PageBuilder builder, bool fade = false);
  bool opaque() const override { return true; }

protected:
  QWidget *buildTransitions(QWidget *page) override;

private:
  bool _fade;
};

// A route over a barrier that takes every press, wheel and touch the page
// does not take, in a colour that fades with the route. A tap on it, or
// Escape, asks to pop while it is dismissible.
class KestPopupRoute : public KestRoute {
  Q_OBJECT
public:
  KestPopupRoute(PageBuilder builder, bool barrierDismissible, Color barrierColor);
  bool opaque() const override { return false; }
  bool barrierDismissible() const override { return _barrierDismissible; }
  const Color &barrierColor() const { return _barrierColor; }
  // The barrier's strength now: the route's animation on the toolkit's ease.
  double barrierOpacity() const;

protected:
  void paintBehind(QPainter &painter, const QRect &rect) override;
  bool hasBarrier() const override { return true; }

private:
  bool _barrierDismissible;
  Color _barrierColor;
};

// Attached to a widget of a page: asked by `maybePop` (a back request)
// whether the route may go, and told when it was refused. `pop` and
// `popUntil` do not ask.
class KestPopGuard : public QObject {
  Q_OBJECT
public:
  explicit KestPopGuard(QWidget *page, bool canPop = true,
                        std::function<void()> onPopRefused = {});

  bool canPop() const { return _canPop; }
  void setCanPop(bool canPop) { _canPop = canPop; }
  void setOnPopRefused(std::function<void()> fn) { _onPopRefused = std::move(fn); }

private:
  friend class KestNavigator;
  bool _canPop;
  std::function<void()> _onPopRefused;
};

// The studio's handle on its navigator, which may not exist yet.
class KestNavigatorKey : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  KestNavigator *currentState() const { return _navigator; }

private:
  friend class KestNavigator;
  QPointer<KestNavigator> _navigator;
};

class KestNavigator : public QWidget {
  Q_OBJECT
public:
  explicit KestNavigator(QWidget *parent = nullptr);
  // Routes still on the stack are removed: each settles with nothing.
  ~KestNavigator() override;

  void setKey(KestNavigatorKey *key);
  void setObservers(std::vector<KestNavigatorObserver *> observers);

  // The first page without transition; later calls swap the first route's
  // page and keep the routes above.
  void setHome(QWidget *page);

  // Takes `route` and shows it on top, starting its entry.
  KestRoute *push(KestRoute *route);
  // Pops the top route with `result` (no guard is asked); throws KestError
  // for a result of the wrong type, popping nothing. Answers false when
  // only the first route is left.
  bool pop(std::any result = {});
  // More than the first route is active.
  bool canPop() const;
  // A back request: asks the top route's guards; a refusal tells the guard
  // that refused. Answers false when there was nothing to pop.
  bool maybePop(std::any result = {});
  // Pops until `keep` answers true for the top route (or only the first is
  // left).
  void popUntil(const std::function<bool(KestRoute *)> &keep);
  void popUntilFirst();

  // Active routes, bottom to top.
  std::vector<KestRoute *> routes() const;
  KestRoute *currentRoute() const;

  // The nearest navigator on `widget`'s logical chain.
  static KestNavigator *maybeOf(const QWidget *widget);
  // Throws KestError when there is none.
  static KestNavigator *of(const QWidget *widget);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  friend class KestRoute;
  void popRoute(KestRoute *route, std::any result);
  void finishPop(KestRoute *route);
  void updateCoverage();
  // After a pop: the focus the route found when it was pushed, else the
  // current route takes it as it did when it showed.
  void restoreFocus(KestRoute *popped);
  // Unless the focus is on a control of the route already (and
  // `keepControl`): the control its page marks autofocus, else the page (or
  // the dialog in it) itself, never a button on its own.
  void focusRoute(KestRoute *route, bool keepControl = true);

  std::vector<KestRoute *> _routes; // bottom to top, popping ones included
  std::vector<KestNavigatorObserver *> _observers;
  QPointer<KestNavigatorKey> _key;
};

} // namespace kest
