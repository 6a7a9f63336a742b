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

template <class T> TextSegmentItem segmentItem(const TextSegment<T> &segment, bool selected) {
  return {segment.label, selected};
}

// Picks one value of a small set by its label. Disabled (`enabled` false)
// it shows the selection but ignores taps and hover.
template <class T>
class TextSegmentedControl
    : public SegmentedValueControl<TextSegmentedControlBase, T, TextSegment<T>> {
public:
  TextSegmentedControl(T value, std::vector<TextSegment<T>> segments,
                       std::function<void(T)> onChanged, bool onMutedSurface = false,
                       bool enabled = true, QWidget *parent = nullptr)
      : SegmentedValueControl<TextSegmentedControlBase, T, TextSegment<T>>(
            std::move(value), std::move(segments), std::move(onChanged), onMutedSurface, parent) {
    this->setInteractive(enabled);
  }
};

} // namespace tarnwick
