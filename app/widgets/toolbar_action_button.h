#pragma once

#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/effects.h"

#include <QString>

#include <functional>

namespace kest {
class KestIconButton;
class KestTooltip;
} // namespace kest

namespace tarnwick {

struct ToolbarActionButtonProps {
  QString semanticsLabel;
  kest::IconData icon;
  QString tooltip;
  // Shows a spinner instead of the icon, with or without a callback.
  bool busy = false;
  // The icon in the destructive colour.
  bool destructive = false;
  bool operator==(const ToolbarActionButtonProps &) const = default;
};

// A square outline icon button of the toolbar with a tooltip; enabled
// exactly while it has a callback. The tip shows on a disabled button too:
// a plain gesture detector around it tells the tooltip of hovering, since
// a disabled button's own detector gets no pointer events.
class ToolbarActionButton : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  using Props = ToolbarActionButtonProps;
  static constexpr double kSize = 34;

  explicit ToolbarActionButton(Props props = {}, std::function<void()> onPressed = {},
                               QWidget *parent = nullptr);

  const Props &props() const { return _props; }
  void setProps(Props props);
  void setBusy(bool busy);
  // Absent: disabled.
  void setOnPressed(std::function<void()> onPressed);

  kest::KestIconButton *button() const { return _button; }
  kest::KestTooltip *tooltip() const { return _tooltip; }
  // The spinner while busy, else the icon.
  QWidget *iconWidget() const { return _iconWidget; }

protected:
  void refresh() override;

private:
  Props _props;
  std::function<void()> _onPressed;
  kest::KestIconButton *_button;
  kest::KestTooltip *_tooltip;
  QWidget *_iconWidget = nullptr;
};

} // namespace tarnwick
