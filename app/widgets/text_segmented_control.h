#pragma once

#include "app/widgets/segmented_control_theme.h"

#include <QString>

#include <functional>
#include <vector>

namespace kest {
class KestFlex;
class KestText;
} // namespace kest

namespace tarnwick {

// A segment showing a label in the small style at 14 and weight 500: the
// foreground colour when selected or hovered while tappable, else muted.
class TextSegmentButton : public SegmentBox {
  Q_OBJECT
public:
  explicit TextSegmentButton(QString label, QWidget *parent = nullptr);

  void setLabel(const QString &label);
  kest::KestText *label() const { return _label; }

protected:
  void showLook() override;

private:
  kest::KestText *_label;
};

struct TextSegmentItem {
  QString label;
  bool selected = false;
  bool operator==(const TextSegmentItem &) const = default;
};

// The segmented control over segment indexes; TextSegmentedControl<T>
// maps them to values.
class TextSegmentedControlBase : public SegmentTrack {
  Q_OBJECT
public:
  explicit TextSegmentedControlBase(bool onMutedSurface = false, QWidget *parent = nullptr);

  void setItems(const std::vector<TextSegmentItem> &items);
  // False: the segments ignore taps and hover.
  void setInteractive(bool interactive);
  // Absent: nothing is tappable.
  void setOnIndexTapped(std::function<void(int)> onTapped);
  void setOnMutedSurface(bool onMutedSurface);

  const std::vector<TextSegmentButton *> &segments() const { return _segments; }

private:
  void sync();
  kest::KestFlex *_row;
  std::vector<TextSegmentItem> _items;
  std::vector<TextSegmentButton *> _segments;
  bool _interactive = true;
  std::function<void(int)> _onTapped;
};

template <class T> struct TextSegment {
  T value;
  QString label;
};

// Picks one value of a small set by its label; a tap on any segment, the
// selected one too, reports its value.
template <class T> class TextSegmentedControl : public TextSegmentedControlBase {
public:
  TextSegmentedControl(T value, std::vector<TextSegment<T>> segments,
                       std::function<void(T)> onChanged, bool onMutedSurface = false,
                       bool enabled = true, QWidget *parent = nullptr)
      : TextSegmentedControlBase(onMutedSurface, parent), _value(std::move(value)),
        _segments(std::move(segments)) {
    setInteractive(enabled);
    setOnChanged(std::move(onChanged));
    syncItems();
  }

  const T &value() const { return _value; }
  void setValue(T value) {
    _value = std::move(value);
    syncItems();
  }
  void setSegments(std::vector<TextSegment<T>> segments) {
    _segments = std::move(segments);
    syncItems();
  }
  void setOnChanged(std::function<void(T)> onChanged) {
    _onChanged = std::move(onChanged);
    if (!_onChanged)
      return setOnIndexTapped({});
    setOnIndexTapped([this](int index) {
      // A copy: the handler may replace the segments.
      const T value = _segments.at(index).value;
      _onChanged(value);
    });
  }

private:
  void syncItems() {
    std::vector<TextSegmentItem> items;
    for (const TextSegment<T> &segment : _segments)
      items.push_back({segment.label, segment.value == _value});
    setItems(items);
  }

  T _value;
  std::vector<TextSegment<T>> _segments;
  std::function<void(T)> _onChanged;
};

} // namespace tarnwick
