#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/enums.h"

#include <QObject>

namespace kest {

// The panel's decoration: the popover theme's merged with the popover's own,
// with the kit's two medium shadows, and a secondary border without sides
// (so no focus ring) whose padding is the theme-wide secondary border's,
// resolved for the direction, with no top.
KestDecoration::Ptr popoverPanelDecoration(const KestDecoration::Ptr &themeWide,
                                           const KestDecoration::Ptr &popoverTheme,
                                           const KestDecoration::Ptr &own,
                                           TextDirection direction);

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

} // namespace kest
