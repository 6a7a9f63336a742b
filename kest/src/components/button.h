#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/components/button_look.h"
#include "kest/src/components/states_controller.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace kest {

struct KestDecoratorLook;
class KestDefaultTextStyle;
class KestEffectsGraphicsEffect;
class KestFocusable;
class KestIconTheme;
struct KestTapDetails;

// The kit's push button: leading, child and trailing in a centred row, in
// the look of its variant and size, following hover, press, focus and
// disablement through a states controller, acting on a tap, Enter or Space
// (or a press through assistive technology).
class KestButton : public KestPropsWidget<KestButtonProps>, public KestAccessibleControl {
  Q_OBJECT
public:
  explicit KestButton(Props props = {}, QWidget *child = nullptr, QWidget *parent = nullptr);
  ~KestButton() override;

  KEST_PROP(KestButtonVariant, variant, setVariant)
  KEST_PROP(std::optional<KestButtonSize>, size, setButtonSize)
  KEST_PROP(std::optional<double>, width, setButtonWidth)
  KEST_PROP(std::optional<double>, height, setButtonHeight)
  KEST_PROP(std::optional<double>, gap, setGap)
  KEST_PROP(bool, enabled, setEnabledProp)

  // Absent: the button shows its states but a tap, Enter or Space does
  // nothing.
  void setOnPressed(std::function<void()> onPressed);
  void setOnHoverChange(std::function<void(bool)> f) { _onHoverChange = std::move(f); }
  void setOnTapDown(std::function<void(const KestTapDetails &)> f) { _onTapDown = std::move(f); }
  void setOnFocusChange(std::function<void(bool)> f) { _onFocusChange = std::move(f); }

  // Each takes its widget and deletes the one before.
  void setLeading(QWidget *leading);
  void setChild(QWidget *child);
  void setTrailing(QWidget *trailing);

  // The caller's controller (kept by the caller), or null for the button's
  // own. Whichever it reads gets `disabled` written at once.
  void setStatesController(KestStatesController *controller);
  KestStatesController *statesController() const;

  const KestButtonLook &look() const;
  // How the decoration paints now (theme-wide decoration, the states' one,
  // focus).
  const KestDecoratorLook &decoratorLook() const;
  // The slide of the content now, in logical pixels.
  Offset slide() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return false; }
  QMarginsF paintOverflow() const override;

  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  // The child's text, when the child is a text.
  QString accessibleLabel() const override;
  // Disabled while its props or its states controller say so.
  KestAccessibleState accessibleState() const override;
  bool accessiblePressable() const override;
  void accessiblePress() override;

protected:
  void propsChanged(const Props &old) override;
  void refresh() override;
  bool event(QEvent *event) override;

private:
  class Row;
  class Body;
  struct SharedLook;
  void watch(KestStatesController *controller);
  void showStates();
  void setDimmed(bool dimmed);
  void activate();
  void placeRow();
  void setSlideTarget(Offset target);

  // Shared by the buttons with the same fields and theme.
  std::shared_ptr<const SharedLook> _look;
  std::function<void()> _onPressed;
  std::function<void(bool)> _onHoverChange;
  std::function<void(const KestTapDetails &)> _onTapDown;
  std::function<void(bool)> _onFocusChange;

  KestStatesController *_ownStates = nullptr;
  QPointer<KestStatesController> _externalStates;
  QMetaObject::Connection _statesConnection;

  // Drawn at half opacity and taking no pointer while disabled.
  bool _dimmed = false;
  KestEffectsGraphicsEffect *_dim = nullptr; // owned by the widget, made when first dimmed
  Body *_body = nullptr;
  KestDefaultTextStyle *_textStyle = nullptr;
  KestIconTheme *_iconTheme = nullptr;
  KestFocusable *_focusable = nullptr;
  QWidget *_leading = nullptr;
  QWidget *_child = nullptr;
  QWidget *_trailing = nullptr;
  // The label last announced: a row placed again with the same text tells
  // no listener.
  QString _announcedLabel;

  KestAnimationController *_slide = nullptr;
  std::chrono::milliseconds _slideDuration{100};
  Offset _slideFrom;
  Offset _slideTo;
};

struct KestIconButtonProps {
  KestButtonVariant variant = KestButtonVariant::primary;
  std::optional<double> iconSize;
  std::optional<QString> semanticsLabel;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<EdgeInsets> padding;
  std::optional<Color> hoverBackgroundColor;
  std::optional<Color> foregroundColor;
  std::optional<Color> hoverForegroundColor;
  std::optional<Color> pressedForegroundColor;
  bool enabled = true;
  bool operator==(const KestIconButtonProps &) const = default;
};

// A square, icon-only button sized by the size table's icon entry.
class KestIconButton : public KestButton {
  Q_OBJECT
public:
  explicit KestIconButton(KestIconButtonProps props = {}, QWidget *icon = nullptr,
                          QWidget *parent = nullptr);

  const KestIconButtonProps &iconProps() const { return _iconProps; }
  void setIconProps(KestIconButtonProps props);

  // The button's props for the icon entry `entry`: own values, else the
  // entry's; without any width the height, so it is square.
  static KestButtonProps buttonProps(const KestIconButtonProps &props,
                                     const KestButtonSizeTheme &entry);

protected:
  void refresh() override;

private:
  KestIconButtonProps _iconProps;
};

} // namespace kest
