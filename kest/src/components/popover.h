#pragma once

#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/overlay/portal.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/tap_region.h"
#include "kest/src/utils/text.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <optional>

namespace kest {

class KestKeyBindings;

// Opens and closes a popover (and a tooltip). `changed` is emitted only when
// `isOpen` changes.
class KestPopoverController : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  bool isOpen() const { return _isOpen; }
  void show() { setOpen(true); }
  void hide() { setOpen(false); }
  void toggle() { setOpen(!_isOpen); }

signals:
  void changed();

private:
  void setOpen(bool open) {
    if (open == _isOpen)
      return;
    _isOpen = open;
    emit changed();
  }

  bool _isOpen = false;
};

// The panel's decoration: the popover theme's merged with the popover's own,
// with the kit's two medium shadows, and a secondary border without sides
// (so no focus ring) whose padding is the theme-wide secondary border's,
// resolved for the direction, with no top.
KestDecoration::Ptr popoverPanelDecoration(const KestDecoration::Ptr &themeWide,
                                           const KestDecoration::Ptr &popoverTheme,
                                           const KestDecoration::Ptr &own,
                                           TextDirection direction);

struct KestPopoverProps {
  // Absent: below the trigger, else above it.
  std::optional<KestPortalAnchor> anchor;
  // Inside the panel; absent: the popover theme's.
  std::optional<EdgeInsets> padding;
  // Merged over the popover theme's.
  KestDecoration::Ptr decoration;
  // The panel's tap group; invalid: the popover's own key.
  QVariant groupId;
  // The panel's mouse-area group; invalid: none.
  QVariant areaGroupId;
  // Taps on the trigger count as inside the panel's group.
  bool triggerInGroup = false;
  // Absent: the popover theme's.
  std::optional<Duration> reverseDuration;
  // Opening focuses the panel; false leaves the focus where it is and the
  // panel takes none by a click.
  bool takesFocus = true;

  bool operator==(const KestPopoverProps &other) const;
};

// Emits `opened` whenever a popover's panel comes into the overlay, so what
// floats over the window (a tooltip) can make way.
class KestPopoverWatch : public QObject {
  Q_OBJECT
signals:
  void opened();
};

// A floating panel next to its trigger, in the overlay: it animates in when
// its controller opens and out when it closes, closes on Escape (in the
// panel or the trigger) and on a press outside its tap group, and takes the
// focus when it opens (unless `takesFocus` is false); closing with the focus inside hands it back to the
// widget that had it before.
class KestPopover : public KestSingleChildHost {
  Q_OBJECT
public:
  // Builds the panel's content each time the panel opens.
  using Builder = std::function<QWidget *()>;

  KestPopover(KestPopoverController *controller, QWidget *trigger, Builder popover,
              KestPopoverProps props = {}, QWidget *parent = nullptr);
  ~KestPopover() override;

  KestPopoverController *controller() const { return _controller; }
  // The given controller's state applies at once.
  void setController(KestPopoverController *controller);

  const KestPopoverProps &props() const { return _props; }
  void setProps(KestPopoverProps props);

  // The panel is in the overlay (the animation is not dismissed).
  bool shown() const { return _shown; }
  QVariant groupId() const;
  KestPortal *portal() const { return _portal; }
  KestAnimationController *animation() const { return _animation; }
  // The panel's focus widget while it is in the overlay.
  QWidget *panel() const { return _panel; }
  // Where closing hands the focus back: the focus before it opened, unless
  // it was handed on (a menu bar's next menu takes over where the first
  // came from).
  QWidget *focusReturn() const { return _focusBefore; }
  void setFocusReturn(QWidget *to);
  KestDecorator *decorator() const { return _decorator; }

  static constexpr std::chrono::milliseconds kControllerDuration{300};

  static KestPopoverWatch &watch();

protected:
  void refresh() override;

private:
  void follow(KestPopoverController *controller);
  void sync();
  void open();
  void close();
  void onStatusChanged(KestAnimationController::Status status);
  void syncReverseDuration();
  void applyLook();
  void returnFocus();
  QWidget *buildPanel();

  QPointer<KestPopoverController> _controller;
  Builder _builder;
  KestPopoverProps _props;
  KestPortal *_portal;
  KestAnimationController *_animation;
  QVariant _ownGroupId;
  bool _shown = false;
  bool _restarting = false;
  QPointer<QWidget> _focusBefore;
  KestTapRegion *_triggerRegion = nullptr;
  KestKeyBindings *_escape;
  QPointer<QWidget> _panel;
  QPointer<KestDecorator> _decorator;
  QPointer<KestSingleChildHost> _padded;
  QPointer<KestDefaultTextStyle> _textStyle;
  QPointer<KestIconTheme> _iconTheme;
  QPointer<KestTapRegion> _panelRegion;
  QPointer<KestMouseArea> _mouseArea;
};

} // namespace kest
