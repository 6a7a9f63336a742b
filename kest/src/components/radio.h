#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/components/choice_control.h"
#include "kest/src/raw_components/wrap.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/radio.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/inherited.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kest {

// The part of a radio controller that does not depend on the value type.
class KestRadioControllerBase : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  bool enabled() const { return _enabled; }
  void setEnabled(bool enabled) {
    if (enabled == _enabled)
      return;
    _enabled = enabled;
    emit changed();
  }

signals:
  // The value or the enabled flag changed.
  void changed();

protected:
  bool _enabled = true;
};

// The selected value of a radio group, or none.
template <class T> class KestRadioController : public KestRadioControllerBase {
public:
  explicit KestRadioController(std::optional<T> value = {}, QObject *parent = nullptr)
      : KestRadioControllerBase(parent), _value(std::move(value)) {}
  const std::optional<T> &value() const { return _value; }
  // Notifies only on a change.
  void setValue(std::optional<T> value) {
    if (value == _value)
      return;
    _value = std::move(value);
    emit changed();
  }

private:
  std::optional<T> _value;
};

// The radio's look: the theme's values, else the kit's defaults.
KestChoiceLook resolveRadio(bool selected, const KestRadioTheme &theme,
                            const KestColorScheme &scheme, const KestTextTheme &text,
                            double disabledOpacity);

// What a group lays its items out with: its own, else the theme's, else
// vertical, 4 and 0.
struct KestRadioWrap {
  Axis axis = Axis::vertical;
  double spacing = 4;
  double runSpacing = 0;
  bool operator==(const KestRadioWrap &) const = default;
};
KestRadioWrap resolveRadioWrap(std::optional<Axis> axis, std::optional<double> spacing,
                               std::optional<double> runSpacing, const KestRadioTheme *theme);

namespace detail {
// Warns once per radio class that no group is above `radio`.
void warnRadioWithoutGroup(const QWidget *radio);
} // namespace detail

template <class T> struct KestRadioProps {
  T value{};
  bool enabled = true;
  QString label;
  bool operator==(const KestRadioProps &) const = default;
};

// One option of the nearest KestRadioGroup<T> above it: a tap, Return,
// keypad Enter or Space selects its value. It counts as enabled while its
// own `enabled` and the group's both hold. Without a group it draws no
// selection and does nothing.
template <class T>
class KestRadio : public KestPropsWidget<KestRadioProps<T>>, public KestAccessibleControl {
public:
  using Props = KestRadioProps<T>;
  using Controller = KestRadioController<T>;

  explicit KestRadio(Props props = {}, QWidget *parent = nullptr)
      : KestPropsWidget<Props>(std::move(props), parent) {
    KestAccessibleControl::install();
    _parts = new KestChoiceParts(this, KestChoiceParts::Mark::dot, [this] {
      if (_controller)
        _controller->setValue(this->props().value);
    });
    refresh();
  }

  void setValue(T value) { patch([&](Props &p) { p.value = std::move(value); }); }
  void setEnabledProp(bool enabled) { patch([&](Props &p) { p.enabled = enabled; }); }
  void setLabel(QString label) { patch([&](Props &p) { p.label = std::move(label); }); }

  // The group's controller, or null outside a group.
  Controller *controller() const { return _controller; }
  bool selected() const { return _controller && _controller->value() == this->props().value; }
  const KestChoiceParts &parts() const { return *_parts; }

  QMarginsF paintOverflow() const override { return _parts->paintOverflow(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
  KestAccessibleState accessibleState() const override {
    return {.enabled = enabled(), .checked = selected()};
  }
  bool accessiblePressable() const override { return _parts->acts(); }
  void accessiblePress() override { _parts->activate(); }

protected:
  void refresh() override {
    if (!_parts)
      return; // still being built
    Controller *const *found = KestProvider<Controller *>::maybeOf(this);
    Controller *controller = found ? *found : nullptr;
    if (!controller && logicalParent(this))
      detail::warnRadioWithoutGroup(this);
    if (controller != _controller) {
      QObject::disconnect(_connection);
      _controller = controller;
      if (controller)
        _connection = QObject::connect(controller, &KestRadioControllerBase::changed, this,
                                       [this] { refresh(); });
    }
    _parts->setLabels(this->props().label, std::nullopt);
    const std::pair<bool, bool> shown{selected(), enabled()};
    if (std::exchange(_shown, shown) != shown)
      announceStates(this);
    if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
      _parts->apply(resolveRadio(selected(), *theme->radioTheme(), *theme->colorScheme(),
                                 *theme->textTheme(), theme->disabledOpacity()),
                    selected(), enabled(), controller && enabled());
    KestWidget::refresh();
  }

private:
  template <class F> void patch(F f) {
    Props next = this->props();
    f(next);
    this->setProps(std::move(next));
  }
  bool enabled() const {
    return this->props().enabled && (!_controller || _controller->enabled());
  }

  KestChoiceParts *_parts = nullptr;
  // Selected and enabled as last told.
  std::pair<bool, bool> _shown{false, true};
  QPointer<Controller> _controller;
  QMetaObject::Connection _connection;
};

template <class T> struct KestRadioGroupProps {
  std::optional<T> initialValue;
  bool enabled = true;
  std::optional<Axis> axis;
  std::optional<double> spacing;
  std::optional<double> runSpacing;
  bool operator==(const KestRadioGroupProps &) const = default;
};

// Holds one selected value for the KestRadio<T> items below it, offered
// through KestProvider<KestRadioController<T> *> on the group itself, and
// lays its items out in a wrap. `onChanged` hears every change of the value;
// a new `initialValue` sets it.
template <class T> class KestRadioGroup : public KestPropsWidget<KestRadioGroupProps<T>> {
public:
  using Props = KestRadioGroupProps<T>;
  using Controller = KestRadioController<T>;

  explicit KestRadioGroup(Props props = {}, std::vector<QWidget *> items = {},
                          QWidget *parent = nullptr)
      : KestPropsWidget<Props>(std::move(props), parent) {
    _controller = new Controller(this->props().initialValue, this);
    _controller->setEnabled(this->props().enabled);
    _seen = _controller->value();
    new KestProvider<Controller *>(this, _controller);
    QObject::connect(_controller, &KestRadioControllerBase::changed, this, [this] {
      if (_controller->value() == _seen)
        return;
      _seen = _controller->value();
      if (_onChanged)
        _onChanged(_seen);
    });
    _layout = new KestWrapLayout(Axis::vertical, this);
    setItems(std::move(items));
    refresh();
  }

  void setInitialValue(std::optional<T> value) {
    patch([&](Props &p) { p.initialValue = std::move(value); });
  }
  void setEnabledProp(bool enabled) { patch([&](Props &p) { p.enabled = enabled; }); }
  void setAxis(std::optional<Axis> axis) { patch([&](Props &p) { p.axis = axis; }); }
  void setSpacing(std::optional<double> v) { patch([&](Props &p) { p.spacing = v; }); }
  void setRunSpacing(std::optional<double> v) { patch([&](Props &p) { p.runSpacing = v; }); }

  void setOnChanged(std::function<void(const std::optional<T> &)> onChanged) {
    _onChanged = std::move(onChanged);
  }
  // Takes the items and deletes the ones before.
  void setItems(std::vector<QWidget *> items) {
    while (QLayoutItem *item = _layout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (QWidget *item : items) {
      _layout->addWidget(item);
      item->show();
    }
    this->updateGeometry();
  }

  Controller *controller() const { return _controller; }
  KestWrapLayout *wrapLayout() const { return _layout; }
  QMarginsF paintOverflow() const override { return QMarginsF(_layout->childOverflow()); }

protected:
  void propsChanged(const Props &old) override {
    if (old.initialValue != this->props().initialValue)
      _controller->setValue(this->props().initialValue);
    _controller->setEnabled(this->props().enabled);
  }
  void refresh() override {
    if (!_layout)
      return; // still being built
    const KestThemeData::Ptr theme = KestTheme::forWidget(this);
    const KestRadioWrap wrap =
        resolveRadioWrap(this->props().axis, this->props().spacing, this->props().runSpacing,
                         theme ? theme->radioTheme().get() : nullptr);
    _layout->setDirection(wrap.axis);
    _layout->setSpacing(wrap.spacing);
    _layout->setRunSpacing(wrap.runSpacing);
    KestWidget::refresh();
  }

private:
  template <class F> void patch(F f) {
    Props next = this->props();
    f(next);
    this->setProps(std::move(next));
  }

  Controller *_controller = nullptr;
  KestWrapLayout *_layout = nullptr;
  std::optional<T> _seen;
  std::function<void(const std::optional<T> &)> _onChanged;
};

} // namespace kest
