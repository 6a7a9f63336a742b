#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/theme/data.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/shadow.h"

#include <functional>
#include <utility>
#include <vector>

namespace kest {
class KestFlex;
class KestFocusable;
} // namespace kest

namespace tarnwick {

// The look of one segment, corners the base radius: a selected segment is
// raised in the fill its track does not have (muted on a muted surface,
// else the background) with a faint shadow; the others are transparent.
kest::BoxDecoration segmentDecoration(const kest::KestThemeData &theme, bool onMutedSurface,
                                      bool selected);

// The rounded strip segments sit on: the background on a muted surface,
// else the muted colour; corners the large radius, 3 inside.
class SegmentTrack : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  explicit SegmentTrack(bool onMutedSurface = false, QWidget *child = nullptr,
                        QWidget *parent = nullptr);

  bool onMutedSurface() const { return _onMutedSurface; }
  void setOnMutedSurface(bool onMutedSurface);

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  bool _onMutedSurface;
};

// One segment: its decoration behind its content, taps and hover while it
// has a tap handler (with the click cursor), announced as a radio button
// checked and selected while selected (or as a plain button), enabled and
// pressable while it has a tap handler. While tappable it also takes the
// focus by Tab, as the kit's buttons do, shows the theme's focus ring and
// acts on Enter and Space.
class SegmentBox : public kest::KestGestureDetector, public kest::KestAccessibleControl {
  Q_OBJECT
public:
  explicit SegmentBox(QWidget *content, QWidget *parent = nullptr);

  bool selected() const { return _selected; }
  void setSelected(bool selected);
  bool onMutedSurface() const { return _onMutedSurface; }
  void setOnMutedSurface(bool onMutedSurface);
  // Absent: no taps, no hover, no click cursor.
  void setOnTap(std::function<void()> onTap);
  bool tappable() const { return bool(_onTap); }
  // Hovered while tappable.
  bool hovered() const { return _hovered; }
  bool focused() const;
  void setAccessibleRoleTo(QAccessible::Role role) { _role = role; }

  const kest::BoxDecoration &decoration() const { return _decoration; }

  QAccessible::Role accessibleRole() const override { return _role; }
  kest::KestAccessibleState accessibleState() const override;
  bool accessiblePressable() const override { return tappable(); }
  void accessiblePress() override;

protected:
  // After every refresh and hover change: the content's colour follows.
  virtual void showLook() {}
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  void setHovered(bool hovered);
  void tap();
  bool _selected = false;
  bool _onMutedSurface = false;
  bool _hovered = false;
  std::function<void()> _onTap;
  QAccessible::Role _role = QAccessible::RadioButton;
  kest::BoxDecoration _decoration;
  kest::KestFocusable *_focusable;
  // The theme's focus ring around the box.
  kest::KestDecoratorLook _ring;
};

// Makes `row` hold `count` items and answers them: new ones from `make` at
// the end, the surplus at the end taken out, hidden and deleted later (a
// tap on one may be what dropped it).
std::vector<QWidget *> resizeSegmentRow(kest::KestFlex *row, std::size_t count,
                                        const std::function<QWidget *()> &make);

// The value side of a segmented control over `Base` (a control over
// segment indexes): the selected value, the segments (records with a
// `value`) and `onChanged`, called for a tap on any segment, the selected
// one too; without it nothing is tappable. A segment is selected when its
// value equals the control's; `segmentItem(segment, selected)` makes the
// base's item of it. moc takes no templates, so this holds no Q_OBJECT.
template <class Base, class T, class Segment> class SegmentedValueControl : public Base {
public:
  const T &value() const { return _value; }
  void setValue(T value) {
    _value = std::move(value);
    syncItems();
  }
  const std::vector<Segment> &segmentValues() const { return _segments; }
  void setSegments(std::vector<Segment> segments) {
    _segments = std::move(segments);
    syncItems();
  }
  void setOnChanged(std::function<void(T)> onChanged) {
    _onChanged = std::move(onChanged);
    if (!_onChanged)
      return this->setOnIndexTapped({});
    this->setOnIndexTapped([this](int index) {
      // A copy: the handler may replace the segments.
      const T value = _segments.at(index).value;
      _onChanged(value);
    });
  }

protected:
  SegmentedValueControl(T value, std::vector<Segment> segments, std::function<void(T)> onChanged,
                        bool onMutedSurface, QWidget *parent)
      : Base(onMutedSurface, parent), _value(std::move(value)), _segments(std::move(segments)) {
    setOnChanged(std::move(onChanged));
    syncItems();
  }

private:
  void syncItems() {
    std::vector<decltype(segmentItem(std::declval<const Segment &>(), false))> items;
    for (const Segment &segment : _segments)
      items.push_back(segmentItem(segment, segment.value == _value));
    this->setItems(items);
  }

  T _value;
  std::vector<Segment> _segments;
  std::function<void(T)> _onChanged;
};

} // namespace tarnwick
