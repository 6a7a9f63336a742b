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
  // The focused control `place` was disabled or hidden and `holder` took
  // the focus from it: while the focus stays there, Tab and Shift+Tab go on
  // from the place's position in the order, as a browser's do.
  void resumeFrom(QWidget *place, QWidget *holder);

  // A widget skipped by traversal (a popover's panel) takes focus only when
  // asked to.
  static void setSkipTraversal(QWidget *widget, bool skip);
  static bool skipsTraversal(const QWidget *widget);
  // A widget that keeps Tab and Shift+Tab as its own input (a terminal
  // talking to a program): the scope leaves them to it while it has focus.
  static void setKeepsTabKeys(QWidget *widget, bool keep);
  static bool keepsTabKeys(const QWidget *widget);

  // A page, dialog or menu that holds the focus itself while none of its
  // controls has it: it is where a route or popover puts the focus when
  // no control of it autofocuses, so Enter and Space reach no control and
  // Tab goes on to the first one.
  static void setHoldsFocus(QWidget *widget, bool holds);
  static bool holdsFocus(const QWidget *widget);
  // A control its page names to take the focus when the page shows (a
  // field to type in first).
  static void setAutofocus(QWidget *widget, bool autofocus);
  static bool autofocuses(const QWidget *widget);
  // Where the focus goes when `area` (a route's page, a popover's panel)
  // shows: its first autofocus control, else its first holder, else null.
  // Only widgets shown within `area` count.
  static QWidget *initialFocusIn(QWidget *area);

  // Where the focus goes back to when `area` (an open popover's panel)
  // closes; null: nowhere.
  static void setFocusReturn(QWidget *area, QWidget *to);
  // `focus`, or, while it is inside areas that hand the focus back when
  // they close, the widget they hand it to: what a route pushed from a
  // menu gives the focus back to.
  static QWidget *lastingFocus(QWidget *focus);

  // The nearest scope at or above `widget` (real parents).
  static KestFocusScope *of(const QWidget *widget);

private:
  // The widgets the order is taken from, traversable or not.
  QList<QWidget *> candidates() const;

  QPointer<QWidget> _host;
  std::vector<QPointer<QWidget>> _registered;
  QPointer<QWidget> _resumePlace;
  QPointer<QWidget> _resumeHolder;
};

} // namespace kest
