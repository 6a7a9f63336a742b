#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/gesture_detector.h"

#include <QString>

#include <functional>

namespace kest {
class KestIcon;
class KestText;
} // namespace kest

namespace tarnwick {

// One clickable row of a small drop-down menu: a muted 14-pixel icon and
// the label on one line, cut with an ellipsis; full width, filled with the
// accent colour while hovered.
class MenuItemTile : public kest::KestGestureDetector, public kest::KestAccessibleControl {
  Q_OBJECT
public:
  MenuItemTile(QString label, kest::IconData icon, std::function<void()> onTap,
               QWidget *parent = nullptr);

  void setLabel(const QString &label);
  void setIcon(kest::IconData icon);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  bool hovered() const { return _hovered; }

  kest::KestText *label() const { return _label; }
  kest::KestIcon *icon() const { return _icon; }

  QAccessible::Role accessibleRole() const override { return QAccessible::MenuItem; }
  bool accessiblePressable() const override { return bool(_onTap); }
  void accessiblePress() override { _onTap(); }

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  void setHovered(bool hovered);
  kest::KestIcon *_icon;
  kest::KestText *_label;
  std::function<void()> _onTap;
  bool _hovered = false;
};

} // namespace tarnwick
