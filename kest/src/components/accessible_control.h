#pragma once

#include <QAccessible>

namespace kest {

// A kit widget that tells assistive technology its own role and states.
// Its name is the widget's accessible name.
class KestAccessibleControl {
public:
  virtual ~KestAccessibleControl() = default;
  virtual QAccessible::Role accessibleRole() const = 0;
  // Adds the control's states (checked, disabled) to the widget's own.
  virtual void addAccessibleState(QAccessible::State &state) const { Q_UNUSED(state); }

  // Installs the factory that serves every such widget; once per process.
  static void install();
};

} // namespace kest
