#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/kest_widget.h"

#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestDecorator;
class KestDefaultTextStyle;
class KestFlex;
class KestGestureDetector;
class KestIcon;
class KestIconTheme;
class KestPopover;
class KestPopoverController;
class KestScrollView;
class KestSingleChildHost;
class KestOption;

// The chosen values of a select, in order (one at most here). Values are
// compared with `==`; an invalid QVariant is none. `changed` is emitted when
// the values are replaced by different ones.
class KestSelectController : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  const QList<QVariant> &values() const { return _values; }
  // The first value, or an invalid one.
  QVariant first() const { return _values.isEmpty() ? QVariant() : _values.first(); }
  bool contains(const QVariant &value) const { return _values.contains(value); }
  void setValues(QList<QVariant> values);

signals:
  void changed();

private:
  QList<QVariant> _values;
};

struct KestSelectProps {
  // The field's and the list's least width; absent: the theme's.
  std::optional<double> minWidth;
  bool operator==(const KestSelectProps &) const = default;
};

// The kit's drop-down chooser: a decorated field showing the chosen value
// and a chevron, and a popover list of options under it, built afresh at
// each opening. Tap, Enter or Space on the field toggles the list; Tab moves
// between the options, Enter picks one, Escape closes the list. Hovering
// the chevron boxes at the list's ends scrolls it.
class KestSelect : public KestPropsWidget<KestSelectProps> {
  Q_OBJECT
public:
  using OptionBuilder = std::function<QWidget *()>;
  using SelectedBuilder = std::function<QWidget *(const QVariant &value)>;

  static constexpr char32_t kChevronDown = 0xE06D;
  static constexpr char32_t kChevronUp = 0xE070;
  static constexpr std::chrono::milliseconds kScrollDelay{200};
  static constexpr std::chrono::milliseconds kScrollStepDuration{20};
  static constexpr double kScrollStep = 30;

  explicit KestSelect(Props props = {}, QWidget *parent = nullptr);
  ~KestSelect() override;

  KEST_PROP(std::optional<double>, minWidth, setMinWidth)

  // Factories of the list's entries, normally KestOptions.
  void setOptions(std::vector<OptionBuilder> options) { _options = std::move(options); }
  // Builds the field's content for the chosen value.
  void setSelectedOptionBuilder(SelectedBuilder builder);
  // Shown while nothing is chosen; absent: nothing.
  void setPlaceholder(OptionBuilder placeholder);
  // Hears every change of the chosen value made by picking an option.
  void setOnChanged(std::function<void(const QVariant &)> onChanged) {
    _onChanged = std::move(onChanged);
  }
  // Replaces the chosen value without calling onChanged.
  void setInitialValue(const QVariant &value);

  KestSelectController *controller() const { return _controller; }
  KestPopoverController *popoverController() const { return _popoverController; }
  KestPopover *popover() const { return _popover; }
  // The focusable field (the popover's trigger).
  QWidget *field() const;
  KestDecorator *fieldDecorator() const;
  // The open list's scroll view and its options; null and empty while
  // closed.
  KestScrollView *list() const;
  QList<KestOption *> options() const;
  bool canScrollUp() const { return _canScrollUp; }
  bool canScrollDown() const { return _canScrollDown; }

  // Picks `value`: closes the list, focuses the field and, when the choice
  // changed, tells onChanged.
  void select(const QVariant &value);
  void togglePopover();

  // The select an option belongs to (through the logical chain).
  static KestSelect *maybeOf(const QWidget *widget);

protected:
  void refresh() override;

private:
  class Field;
  class ListPanel;
  class ScrollBox;
  QWidget *buildList();
  void rebuildContent();
  void afterListShown();
  void updateScrollFlags();
  void startScrolling(bool down);
  void stopScrolling(bool down);
  void scrollStep();
  double listMinWidth() const;

  std::vector<OptionBuilder> _options;
  SelectedBuilder _selectedBuilder;
  OptionBuilder _placeholder;
  std::function<void(const QVariant &)> _onChanged;
  KestSelectController *_controller;
  KestPopoverController *_popoverController;
  KestPopover *_popover = nullptr;
  Field *_field = nullptr;
  QPointer<ListPanel> _panel;
  bool _canScrollUp = false;
  bool _canScrollDown = false;
  bool _scrollingUp = false;
  bool _scrollingDown = false;
  bool _scrollWaiting = false;
  KestTimerHandle _scrollDelay;
  KestAnimationController *_scroll;
  double _scrollFrom = 0;
  double _scrollTo = 0;
};

// One entry of a select's list: its label (expanded) and a check mark shown
// while its value is the chosen one, highlighted while hovered or focused
// (whichever came last). A tap or Enter picks it.
class KestOption : public KestWidget, public KestAccessibleControl {
  Q_OBJECT
public:
  static constexpr char32_t kCheck = 0xE06C;

  KestOption(QVariant value, QWidget *child, QWidget *parent = nullptr);

  const QVariant &value() const { return _value; }
  bool highlighted() const { return _highlighted; }
  bool selected() const;

  QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
  KestAccessibleState accessibleState() const override;
  bool accessiblePressable() const override;
  void accessiblePress() override { choose(); }
  QMarginsF paintOverflow() const override { return {}; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void setHighlighted(bool highlighted);
  void choose();

  QVariant _value;
  bool _highlighted = false;
  KestGestureDetector *_gestures = nullptr;
  KestSingleChildHost *_padded = nullptr;
  KestFlex *_row = nullptr;
  KestIcon *_check = nullptr;
  KestDefaultTextStyle *_textStyle = nullptr;
  KestIconTheme *_iconTheme = nullptr;
  Color _background;
  double _radius = 0;
};

} // namespace kest
