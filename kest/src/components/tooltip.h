#pragma once

#include "kest/src/components/popover.h"
#include "kest/src/raw_components/overlay/portal.h"
#include "kest/src/theme/data.h"
#include "kest/src/utils/hover_strategies.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace kest {

class KestKeyBindings;
class KestMouseArea;
class KestTheme;

// The edge of the tip the arrow sits on.
enum class KestTooltipArrowDirection { up, right, down, left };

// The centre of the arrow's square (side `size`, turned by 45 degrees) in
// the coordinates of a tip box of `box`: 2 inside the edge, so its point
// sticks out by size * sqrt(2) / 2 - 2; along the edge centred and moved
// against the placement's `shift`, but never into a corner of
// `cornerRadius`.
Offset kestTooltipArrowCentre(KestTooltipArrowDirection direction, Size box, double size,
                              Offset shift, double cornerRadius);

// The largest horizontal corner radius of the decoration's border (0 without
// a border or a radius).
double kestTooltipCornerRadius(const KestDecoration::Ptr &decoration, TextDirection direction);

// A small tip in inverted colours next to its element while the element is
// hovered (with a mouse) or after a tap toggled it (touch). The tooltip does
// not watch the pointer: it gives its element a theme whose hover strategies
// carry its callback, and a KestGestureDetector inside the element (a kit
// button has one) reports through it. The tip is placed above the element,
// below when there is no room, with an arrow that keeps pointing at the
// element when the tip was pushed sideways. Escape hides it, and so does a
// press, the pointer anywhere off the element (whether or not a leave
// reached it), the element hiding or moving, and a popover opening. The
// tip never takes the pointer: what it covers gets the click.
class KestTooltip : public KestPortal {
  Q_OBJECT
public:
  // Builds the tip's content each time the tip shows.
  using Builder = std::function<QWidget *()>;

  KestTooltip(QWidget *child, Builder builder, QWidget *parent = nullptr);
  // A tip of one text.
  KestTooltip(QWidget *child, const QString &text, QWidget *parent = nullptr);
  ~KestTooltip() override;

  bool hovered() const { return _hovered; }
  KestPopoverController *controller() const { return _controller; }
  KestAnimationController *animation() const { return _animation; }
  // The theme the element sees: the outer one with the tooltip's callback in
  // its hover strategies.
  const KestThemeData::Ptr &childTheme() const { return _childTheme; }
  // The decorated tip box while the tip is shown, else null.
  QWidget *tip() const;
  // What the tip says now: the text of the content its builder makes.
  QString text() const;
  // Brings the tip back while the pointer rests on the element, for an
  // element whose press changes what its tip says ("Copied").
  void showAgainWhileHovered();

  static constexpr std::chrono::milliseconds kControllerDuration{300};

protected:
  void refresh() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  class Tip;
  class PointerWatch;

  void handleHoverChange(bool value);
  void onHoverChange(bool value);
  void sync();
  void hideNow();
  QWidget *buildTip();

  Builder _builder;
  KestAnimationController *_animation;
  KestPopoverController *_controller;
  KestMouseArea *_target;
  KestTheme *_targetTheme = nullptr;
  KestKeyBindings *_keys;
  bool _hovered = false;
  // Bumped by every hover change, so an older hide's wait does not win.
  quint64 _generation = 0;
  std::optional<KestHoverStrategies> _surroundings;
  KestThemeData::Ptr _outerTheme;
  KestThemeData::Ptr _childTheme;
  // Null until a tip shows under the outer theme.
  KestThemeData::Ptr _tipTheme;
  QPointer<Tip> _tip;
  // Watches the pointer while the tip shows.
  PointerWatch *_pointerWatch;
};

} // namespace kest
