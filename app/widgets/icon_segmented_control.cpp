/*
 * Builds a row of icon buttons, each wrapped in a tooltip, from a list of items. The setters store
 * their value and call sync, which fits the number of widgets to the items and then writes the
 * properties to each segment. A tap reports the segment's index. The single-button variant reuses
 * all this with one item and ignores the index.
 */
#include "app/widgets/icon_segmented_control.h"

#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/effects_graphics_effect.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <numbers>

namespace tarnwick {
using namespace kest;

namespace {
constexpr double kSegmentIconSize = 16;
}

IconSegmentButton::IconSegmentButton(QWidget *parent)
    : SegmentBox(nullptr, parent), _icon(new KestIcon({.size = kSegmentIconSize})),
      _turn(new KestEffectHost(_icon, this)) {
  // The base was given no child, as the turning layer is made only after the base is constructed.
  setChild(_turn);
  setChildPadding(QMarginsF(4, 4, 4, 4));
  showLook();
}

void IconSegmentButton::setIcon(IconData icon) { _icon->setIcon(icon); }

// The effect counts in full turns: a quarter turn of pi / 2 radians becomes 0.25.
void IconSegmentButton::setRotation(double radians) {
  // At rest (no turn) the effect switches itself off: no layer.
  _turn->effect()->setState({.turns = radians / (2 * std::numbers::pi)});
}

void IconSegmentButton::setTooltipText(const QString &text) {
  _tooltipText = text;
  setAccessibleName(text);
}

void IconSegmentButton::showLook() {
  if (!_icon)
    return; // still being built
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestColorScheme &scheme = *theme->colorScheme();
    _icon->setColor(selected() || hovered() ? scheme.foreground() : scheme.mutedForeground());
  }
}

IconSegmentedControlBase::IconSegmentedControlBase(bool onMutedSurface, QWidget *parent)
    : SegmentTrack(onMutedSurface, nullptr, parent), _row(new KestFlex(Axis::horizontal, this)) {
  _row->flexLayout()->setMainAxisSize(MainAxisSize::min);
  setChild(_row);
}

void IconSegmentedControlBase::setItems(const std::vector<IconSegmentItem> &items) {
  if (items == _items)
    return;
  _items = items;
  sync();
}

void IconSegmentedControlBase::setOnIndexTapped(std::function<void(int)> onTapped) {
  _onTapped = std::move(onTapped);
  sync();
}

void IconSegmentedControlBase::setOnMutedSurface(bool onMutedSurface) {
  SegmentTrack::setOnMutedSurface(onMutedSurface);
  sync();
}

void IconSegmentedControlBase::sync() {
  // Both lists only point at widgets in the row, so they are refilled from what the resize returns
  // and stay index for index with the items.
  _segments.clear();
  _tooltips.clear();
  const auto make = [this]() -> QWidget * {
    auto *segment = new IconSegmentButton(_row);
    // The segment is the tooltip's element, so it lives as long as the tip.
    return new KestTooltip(
        segment, [segment] { return new KestText({.text = segment->tooltipText()}); }, _row);
  };
  for (QWidget *tooltip : resizeSegmentRow(_row, _items.size(), make)) {
    _tooltips.push_back(static_cast<KestTooltip *>(tooltip));
    // The row holds the tooltips, not the segments, so each segment is looked up inside its
    // tooltip.
    _segments.push_back(tooltip->findChild<IconSegmentButton *>());
  }
  for (std::size_t i = 0; i < _items.size(); ++i) {
    const IconSegmentItem &item = _items[i];
    IconSegmentButton *segment = _segments[i];
    segment->setAccessibleRoleTo(_role);
    segment->setIcon(item.icon);
    segment->setRotation(item.rotation);
    segment->setTooltipText(item.tooltip);
    segment->setSelected(item.selected);
    segment->setOnMutedSurface(onMutedSurface());
    // The index is captured by value and the handler is read at the tap; with no handler stored,
    // an empty function replaces the earlier one.
    if (_onTapped)
      segment->setOnTap([this, i] { _onTapped(int(i)); });
    else
      segment->setOnTap({});
  }
}

SegmentedIconButton::SegmentedIconButton(IconData icon, QString tooltip,
                                         std::function<void()> onPressed, bool onMutedSurface,
                                         QWidget *parent)
    : IconSegmentedControlBase(onMutedSurface, parent), _onPressed(std::move(onPressed)) {
  // The role reaches the segments only in a sync, so it is set before the items cause one.
  setSegmentRole(QAccessible::Button);
  setItems({{.tooltip = std::move(tooltip), .icon = icon}});
  // The stored callback is read at each tap, so replacing it later needs no sync.
  setOnIndexTapped([this](int) {
    if (_onPressed)
      _onPressed();
  });
}

} // namespace tarnwick

#include "moc_icon_segmented_control.cpp"
