#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/components/choice_control.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/checkbox.h"
#include "kest/src/theme/text_theme/theme.h"

#include <functional>

namespace kest {

struct KestCheckboxProps {
  bool value = false;
  bool enabled = true;
  QString label;
  std::optional<QString> sublabel;
  bool operator==(const KestCheckboxProps &) const = default;
};

// The checkbox's look: the theme's values, else the kit's defaults.
KestChoiceLook resolveCheckbox(const KestCheckboxProps &props, const KestCheckboxTheme &theme,
                               const KestColorScheme &scheme, const KestTextTheme &text,
                               double disabledOpacity);

// A labelled check box whose value its owner holds: a tap, Return, keypad
// Enter or Space reports the opposite value through `onChanged`, and the box
// shows it once the owner sets `value`.
class KestCheckbox : public KestPropsWidget<KestCheckboxProps>, public KestAccessibleControl {
  Q_OBJECT
public:
  explicit KestCheckbox(Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(bool, value, setValue)
  KEST_PROP(bool, enabled, setEnabledProp)
  KEST_PROP(QString, label, setLabel)
  KEST_PROP(std::optional<QString>, sublabel, setSublabel)

  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }

  const KestChoiceParts &parts() const { return *_parts; }

  QMarginsF paintOverflow() const override { return _parts->paintOverflow(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
  KestAccessibleState accessibleState() const override {
    return {.enabled = props().enabled, .checked = props().value};
  }
  bool accessiblePressable() const override { return _parts->acts(); }
  void accessiblePress() override { _parts->activate(); }

protected:
  void propsChanged(const Props &old) override;
  void refresh() override;

private:
  std::function<void(bool)> _onChanged;
  KestChoiceParts *_parts = nullptr;
};

} // namespace kest
