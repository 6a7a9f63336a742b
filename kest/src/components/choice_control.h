#pragma once

// What the checkbox and the radio share: the labelled row with a box that
// carries a mark, the two disabled wrappers, focus, keys and the tap.
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/text_style.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace kest {

class KestDecorator;
class KestDisabled;
class KestFocusable;
class KestGestureDetector;
class KestText;

// How a checkbox or a radio looks in one state.
struct KestChoiceLook {
  double size = 16; // the box, without the border's padding
  Duration duration{};
  KestDecoration::Ptr decoration;
  EdgeInsets boxPadding;
  EdgeInsets labelPadding;
  TextStyle labelStyle;
  TextStyle sublabelStyle;
  Color markColor;
  double markSize = 0; // the glyph's size, or the dot's diameter
  double disabledOpacity = 0.5;
  // With a sublabel the box lines up with the label's top, else with the
  // labels' middle.
  bool alignTop = false;
  bool operator==(const KestChoiceLook &) const = default;
};

// The widgets of a choice control, built on `control` (which owns them):
// outermost a KestDisabled that only eats the pointer, an opaque gesture
// detector over the row, and in the row the box (a KestDisabled at the
// theme's opacity around the decorator and the mark) and the labels. The
// control itself takes Tab focus (also when disabled) and binds Return,
// keypad Enter and Space.
class KestChoiceParts : public QObject {
  Q_OBJECT
public:
  enum class Mark { check, dot };
  // The check glyph of the kit's icon font.
  static constexpr char32_t kCheckGlyph = 0xE06C;

  KestChoiceParts(KestWidget *control, Mark mark, std::function<void()> activate);

  void setLabels(const QString &label, const std::optional<QString> &sublabel);
  // `marked` fades the mark in or out over the look's duration (at once
  // the first time); `enabled` undims the box and lets the pointer in;
  // `acts` lets taps and keys call the action.
  void apply(const KestChoiceLook &look, bool marked, bool enabled, bool acts);
  // What a tap does, while the control acts.
  void activate();
  bool acts() const { return _acts && _action; }

  const KestChoiceLook &look() const { return _look; }
  bool marked() const { return _marked; }
  double markOpacity() const;
  KestDecorator *decorator() const { return _decorator; }
  KestDisabled *box() const { return _box; }
  KestDisabled *outer() const { return _outer; }
  KestText *label() const { return _label; }
  KestText *sublabel() const { return _sublabel; }
  QMarginsF paintOverflow() const;

private:
  class Row;
  class Indicator;
  void releaseFocus();

  KestWidget *_control;
  std::function<void()> _action;
  KestChoiceLook _look;
  bool _applied = false;
  bool _marked = false;
  bool _acts = false;
  KestAnimationController *_fade;
  KestDisabled *_outer;
  KestGestureDetector *_gestures;
  Row *_row;
  KestDisabled *_box;
  KestDecorator *_decorator;
  Indicator *_indicator;
  KestText *_label;
  KestText *_sublabel;
  KestFocusable *_focusable;
};

} // namespace kest
