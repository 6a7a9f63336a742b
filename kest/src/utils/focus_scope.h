#pragma once

// Tab and Shift+Tab inside a subtree: focus cycles among its traversable
// widgets and never leaves it. Kit controls take focus by Tab (and by a
// call), never by a click alone: they use Qt::TabFocus.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace kest {

class KestFocusScope : public QObject {
  Q_OBJECT
public:
  // Attached to `host` and deleted with it.
  explicit KestFocusScope(QWidget *host);

  QWidget *host() const { return _host; }

  // Registered widgets are traversed in registration order; with none, the
  // host's descendants in tree order.
  void add(QWidget *widget);
  void remove(QWidget *widget);

  // The widgets Tab moves among now, in order: shown, enabled, taking Tab
  // focus and not skipped.
  QList<QWidget *> traversalOrder() const;
  // Moves focus to the next (or previous) widget of the order, wrapping
  // around; answers whether there was one.
  bool moveFocus(bool forward);

  // A widget skipped by traversal (a popover's panel) takes focus only when
  // asked to.
  static void setSkipTraversal(QWidget *widget, bool skip);
  static bool skipsTraversal(const QWidget *widget);
  // A widget that keeps Tab and Shift+Tab as its own input (a terminal
  // talking to a program): the scope leaves them to it while it has focus.
  static void setKeepsTabKeys(QWidget *widget, bool keep);
  static bool keepsTabKeys(const QWidget *widget);

  // The nearest scope at or above `widget` (real parents).
  static KestFocusScope *of(const QWidget *widget);

private:
  QPointer<QWidget> _host;
  std::vector<QPointer<QWidget>> _registered;
};

} // namespace kest
