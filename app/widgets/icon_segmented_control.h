#pragma once

#include "app/widgets/segmented_control_theme.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/utils/effects.h"

#include <QString>

#include <functional>
#include <vector>

namespace kest {
class KestFlex;
class KestIcon;
} // namespace kest

namespace tarnwick {

// A segment showing a 16-pixel icon, turned about its centre by `rotation`
// (radians) when that is not 0, in the foreground colour when selected or
// hovered, else muted; its tooltip shows while it is hovered.
class IconSegmentButton : public SegmentBox {
  Q_OBJECT
public:
  explicit IconSegmentButton(QWidget *parent = nullptr);

  void setIcon(kest::IconData icon);
  void setRotation(double radians);
  const QString &tooltipText() const { return _tooltipText; }
  void setTooltipText(const QString &text);

  kest::KestIcon *icon() const { return _icon; }
  // The layer that turns the icon; switched off at rotation 0.
  kest::KestEffectHost *turn() const { return _turn; }

protected:
  void showLook() override;

private:
  kest::KestIcon *_icon;
  kest::KestEffectHost *_turn;
  QString _tooltipText;
};

struct IconSegmentItem {
  QString tooltip;
  kest::IconData icon;
  double rotation = 0;
  bool selected = false;
  bool operator==(const IconSegmentItem &) const = default;
};

// The icon segmented control over segment indexes; IconSegmentedControl<T>
// maps them to values.
class IconSegmentedControlBase : public SegmentTrack {
  Q_OBJECT
public:
  explicit IconSegmentedControlBase(bool onMutedSurface = false, QWidget *parent = nullptr);

  void setItems(const std::vector<IconSegmentItem> &items);
  void setOnIndexTapped(std::function<void(int)> onTapped);
  void setOnMutedSurface(bool onMutedSurface);

  const std::vector<IconSegmentButton *> &segments() const { return _segments; }
  // The tooltip around each segment, in the same order.
  const std::vector<kest::KestTooltip *> &tooltips() const { return _tooltips; }

protected:
  // How a segment is announced: a radio button, or a button for a lone
  // action.
  void setSegmentRole(QAccessible::Role role) { _role = role; }

private:
  void sync();
  kest::KestFlex *_row;
  std::vector<IconSegmentItem> _items;
  std::vector<IconSegmentButton *> _segments;
  std::vector<kest::KestTooltip *> _tooltips;
  std::function<void(int)> _onTapped;
  QAccessible::Role _role = QAccessible::RadioButton;
};

template <class T> struct IconSegment {
  T value;
  QString tooltip;
  kest::IconData icon;
  double rotation = 0;
};

template <class T> IconSegmentItem segmentItem(const IconSegment<T> &segment, bool selected) {
  return {segment.tooltip, segment.icon, segment.rotation, selected};
}

// Picks one value of a small set by its icon.
template <class T>
class IconSegmentedControl
    : public SegmentedValueControl<IconSegmentedControlBase, T, IconSegment<T>> {
public:
  IconSegmentedControl(T value, std::vector<IconSegment<T>> segments,
                       std::function<void(T)> onChanged, bool onMutedSurface = false,
                       QWidget *parent = nullptr)
      : SegmentedValueControl<IconSegmentedControlBase, T, IconSegment<T>>(
            std::move(value), std::move(segments), std::move(onChanged), onMutedSurface, parent) {}
};

// One icon button drawn like an unselected segment, on its own track.
class SegmentedIconButton : public IconSegmentedControlBase {
  Q_OBJECT
public:
  SegmentedIconButton(kest::IconData icon, QString tooltip, std::function<void()> onPressed,
                      bool onMutedSurface = false, QWidget *parent = nullptr);

  IconSegmentButton *segment() const { return segments().front(); }
  kest::KestTooltip *tooltip() const { return tooltips().front(); }
  void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }

private:
  std::function<void()> _onPressed;
};

} // namespace tarnwick
