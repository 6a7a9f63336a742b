#pragma once

#include "kest/src/utils/animate/effect_host.h"

#include <optional>

namespace kest {

// Blocks pointer input to its child and dims it while disabled: the child
// lets the pointer through to the wrapper, which eats it (keys still reach
// the child), drawn at `disabledOpacity` (else the theme's), clamped to
// 0..1, with the forbidden cursor when asked. Enabled, it adds nothing: no
// effect, no cursor.
class KestDisabled : public KestEffectHost {
  Q_OBJECT
public:
  struct Props {
    bool disabled = true;
    bool showForbiddenCursor = false;
    std::optional<double> disabledOpacity;
  };
  explicit KestDisabled(QWidget *child, Props props, QWidget *parent = nullptr);

  const Props &props() const { return _props; }
  void setProps(Props props);
  void setDisabled(bool disabled);
  // The opacity it draws its child with now.
  double opacity() const;
  // Accepts `event` when it is pointer input a disabled control eats;
  // answers whether it was.
  static bool absorbPointer(QEvent *event);

protected:
  void refresh() override;
  void childChanged() override;
  bool event(QEvent *event) override;

private:
  Props _props;
};

} // namespace kest
