/*
 * Gives assistive technology a text, a caret and at most one selection for an
 * InteractiveTerminalView. install() registers a factory with Qt, which makes a TerminalAccessible
 * for each whole view it is asked about. Queries look the view up anew and answer empty, zero or
 * -1 without one. Text and offsets come from the view's spokenText(), which first catches up with
 * the model, so a mere query can announce a change.
 */
#include "app/ui/terminal/terminal_accessible_p.h"

#include "app/ui/terminal/interactive_terminal_view.h"
#include "app/ui/terminal/terminal_screen_text.h"

namespace tarnwick {

namespace {

QAccessibleInterface *terminalFactory(const QString &className, QObject *object) {
  // Asked for every class of every object, also while one is built or torn
  // down: only a whole view is a terminal.
  if (className != QLatin1String(InteractiveTerminalView::staticMetaObject.className()))
    return nullptr;
  auto *view = qobject_cast<InteractiveTerminalView *>(object);
  return view ? new TerminalAccessible(view) : nullptr;
}

} // namespace

TerminalAccessible::TerminalAccessible(InteractiveTerminalView *view)
    : QAccessibleWidget(view, QAccessible::Terminal) {}

void TerminalAccessible::install() {
  // The local static runs its initialiser once, so later calls do not install the factory a second
  // time.
  static const bool installed = [] {
    QAccessible::installFactory(terminalFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

InteractiveTerminalView *TerminalAccessible::view() const {
  return qobject_cast<InteractiveTerminalView *>(object());
}

void *TerminalAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The text interface is a second base class, at another address than the object itself. The cast
  // must come before the pointer turns into void, or the caller would read the wrong base.
  if (type == QAccessible::TextInterface)
    return static_cast<QAccessibleTextInterface *>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TerminalAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.multiLine = true;
  s.selectableText = true;
  if (InteractiveTerminalView *v = view())
    s.readOnly = v->readOnly();
  return s;
}

void TerminalAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
  *startOffset = *endOffset = 0;
  InteractiveTerminalView *v = view();
  const auto range = v ? v->selectionRange() : std::nullopt;
  // There is one selection at most, so any other index leaves both offsets at 0.
  if (selectionIndex != 0 || !range)
    return;
  const TerminalScreenText &spoken = v->spokenText();
  *startOffset = spoken.offsetOf(*v->terminal(), range->first);
  *endOffset = spoken.offsetOf(*v->terminal(), range->second);
}

int TerminalAccessible::selectionCount() const {
  InteractiveTerminalView *v = view();
  return v && v->selectionRange() ? 1 : 0;
}

int TerminalAccessible::cursorPosition() const {
  InteractiveTerminalView *v = view();
  return v ? v->spokenText().cursorOffset() : 0;
}

QString TerminalAccessible::text(int startOffset, int endOffset) const {
  InteractiveTerminalView *v = view();
  if (!v)
    return {};
  const QString &all = v->spokenText().text();
  // A negative end means the end of the text. With 10 characters, (4, -1) gives the last 6, and
  // (12, 20) gives end 10, start 10 and so nothing. The end is settled first because it bounds the
  // start.
  const int end = endOffset < 0 ? int(all.size()) : std::min(endOffset, int(all.size()));
  const int start = std::clamp(startOffset, 0, end);
  return all.mid(start, end - start);
}

int TerminalAccessible::characterCount() const {
  InteractiveTerminalView *v = view();
  return v ? int(v->spokenText().text().size()) : 0;
}

QRect TerminalAccessible::characterRect(int offset) const {
  InteractiveTerminalView *v = view();
  if (!v || !v->terminal())
    return {};
  // The cell is in the view's coordinates while the caller expects the screen's; the corner is
  // mapped and the size kept.
  const QRect cell = v->cellRect(v->spokenText().positionOf(*v->terminal(), offset));
  return QRect(v->mapToGlobal(cell.topLeft()), cell.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint &point) const {
  InteractiveTerminalView *v = view();
  if (!v || !v->terminal())
    return -1;
  const QPoint local = v->mapFromGlobal(point);
  if (!v->rect().contains(local))
    return -1;
  return v->spokenText().offsetOf(*v->terminal(), v->positionAt(local));
}

QString TerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
  // One run without attributes of its own.
  Q_UNUSED(offset);
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

} // namespace tarnwick
