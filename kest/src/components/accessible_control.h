#pragma once

#include <QAccessible>
#include <QString>

#include <optional>

class QObject;
class QWidget;

namespace kest {

// What a kit control shows assistive technology beyond its role and name.
struct KestAccessibleState {
  bool enabled = true;
  // Set: the control can be checked (checkbox, radio, segment).
  std::optional<bool> checked;
  // Set: the control is one of a choice (an option, a tab).
  std::optional<bool> selected;
  // Set: the control opens a popup, shown now or not.
  std::optional<bool> expanded;
};

// A kit widget that tells assistive technology its role, states and
// actions. One interface serves them all, asking the control afresh at
// every question: a disabled control is neither enabled nor sensitive and
// offers no action; the focus is the widget that takes the keys, never a
// container that forwards it; the description is the nearest tooltip's
// text; a press (and a toggle, where the control is checkable) does what a
// tap does. The name is the widget's accessible name, else its label.
class KestAccessibleControl {
public:
  virtual ~KestAccessibleControl() = default;
  virtual QAccessible::Role accessibleRole() const = 0;
  // What the control shows as its name (a button's text), read when asked:
  // set as the accessible name at build, it would make Qt look up and keep
  // an interface for every control, listened to or not.
  virtual QString accessibleLabel() const { return {}; }
  virtual KestAccessibleState accessibleState() const { return {}; }
  // Whether a tap would act now; only then is the press offered.
  virtual bool accessiblePressable() const { return false; }
  // What a tap does; called only while enabled and pressable.
  virtual void accessiblePress() {}

  // The name assistive technology hears for `widget`: its accessible name,
  // else, for a control, its label.
  static QString nameOf(const QWidget *widget);
  // Tells listeners that the name of `control` may have changed; nothing
  // while no client listens.
  static void announceName(QObject *control);

  // Installs the factory that serves every such widget; once per process.
  static void install();
  // Tells listeners which of the checked, selected, expanded and enabled
  // states of `control` changed since they last heard of it (since its
  // interface was made); nothing while no client listens.
  static void announceStates(QObject *control);
  // Remembers what the interface's control shows now: where an interface
  // of a control is made, so the first announcement tells only changes.
  static void noteStates(QAccessibleInterface *interface);
};

} // namespace kest
