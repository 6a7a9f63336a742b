/*
 * Keeps Tab and Shift+Tab cycling inside a widget subtree. One application-wide event filter sees
 * the key press first, finds the nearest scope above the focus widget and calls moveFocus, which
 * steps through candidates() filtered by traversable(). Per-widget settings are dynamic properties
 * on the widgets themselves, so the static helpers need no scope. Those properties also tell
 * initialFocusIn where focus lands when an area shows, and lastingFocus where it ends up once
 * nested areas close.
 */
#include "kest/src/utils/focus_scope.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace kest {
namespace {

const char kSkipTraversal[] = "kestSkipTraversal";
const char kKeepsTabKeys[] = "kestKeepsTabKeys";
const char kHoldsFocus[] = "kestHoldsFocus";
const char kAutofocus[] = "kestAutofocus";
const char kFocusReturn[] = "kestFocusReturn";

bool traversable(const QWidget *w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
         !KestFocusScope::skipsTraversal(w);
}

// Takes Tab and Shift+Tab from the focus widget when a scope holds it,
// before the widget passes them to Qt's window-wide focus chain.
class TabFilter : public QObject {
public:
  static void ensure() {
    // The function-local static installs one filter however many scopes are made; two filters
    // would move the focus twice.
    static TabFilter *filter = [] {
      auto *f = new TabFilter;
      f->setParent(qApp);
      qApp->installEventFilter(f);
      return f;
    }();
    (void)filter;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Qt offers an unaccepted key press to the parents in turn, so only delivery to the focus
    // widget counts.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
      return false;
    // Shift+Tab can arrive as Backtab or as Tab with Shift held.
    const bool backTab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (key->key() != Qt::Key_Tab && !backTab)
      return false;
    if (KestFocusScope::keepsTabKeys(static_cast<QWidget *>(watched)))
      return false;
    KestFocusScope *scope = KestFocusScope::of(static_cast<QWidget *>(watched));
    if (!scope)
      return false;
    scope->moveFocus(!backTab);
    // Consumed even if moveFocus found no stop, or Qt's own chain would take the focus out of the
    // scope.
    return true;
  }
};

} // namespace

KestFocusScope::KestFocusScope(QWidget *host) : QObject(host), _host(host) { TabFilter::ensure(); }

void KestFocusScope::add(QWidget *widget) {
  // Adding a widget again keeps its first position.
  if (std::find(_registered.begin(), _registered.end(), widget) == _registered.end())
    _registered.emplace_back(widget);
}

void KestFocusScope::remove(QWidget *widget) { std::erase(_registered, widget); }

QList<QWidget *> KestFocusScope::candidates() const {
  QList<QWidget *> all;
  // Deleted widgets leave null entries; once all are null, the host's subtree is used again.
  const bool registered = std::any_of(_registered.begin(), _registered.end(),
                                      [](const QPointer<QWidget> &w) { return !w.isNull(); });
  if (registered) {
    for (const auto &w : _registered)
      if (w)
        all.append(w);
  } else if (_host) {
    // findChildren walks depth first, each parent before its children.
    all = _host->findChildren<QWidget *>();
  }
  return all;
}

QList<QWidget *> KestFocusScope::traversalOrder() const {
  QList<QWidget *> order;
  for (QWidget *w : candidates())
    if (traversable(w))
      order.append(w);
  return order;
}

void KestFocusScope::resumeFrom(QWidget *place, QWidget *holder) {
  _resumePlace = place;
  _resumeHolder = holder;
}

bool KestFocusScope::moveFocus(bool forward) {
  const QWidget *focus = QApplication::focusWidget();
  // The place serves one move: it is cleared here even if the focus has since gone elsewhere.
  QPointer<QWidget> place = std::exchange(_resumePlace, nullptr);
  if (place && focus && focus == _resumeHolder) {
    // Searches the unfiltered list, since a disabled or hidden place is absent from
    // traversalOrder().
    const QList<QWidget *> all = candidates();
    const qsizetype at = all.indexOf(place.data());
    const qsizetype n = all.size();
    for (qsizetype step = 1; at >= 0 && step < n; ++step) {
      // With 5 candidates and the place at 2, forward tries 3, 4, 0, 1 and backward tries 1, 0, 4,
      // 3.
      QWidget *w = all[(at + (forward ? step : n - step)) % n];
      if (traversable(w)) {
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
    }
  }
  const QList<QWidget *> order = traversalOrder();
  if (order.isEmpty())
    return false;
  // A view whose focus proxy is a child (a browser's, which takes the
  // keys) is one stop with it: backwards the step goes on from the view,
  // which would only hand the focus down to that child again.
  qsizetype at = -1;
  // Going forward the last match wins, in tree order the innermost. For view, child, field with
  // focus on the child, forward goes on from the child to the field.
  for (qsizetype i = 0; i < order.size() && focus; ++i)
    if (order[i] == focus || order[i]->isAncestorOf(focus)) {
      at = i;
      if (!forward)
        break;
    }
  const qsizetype n = order.size();
  // Adding n - 1 steps back without a negative remainder: from 0 of 4 it gives 3. With no match,
  // forward starts at the first stop and backward at the last.
  const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
  order[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void KestFocusScope::setSkipTraversal(QWidget *widget, bool skip) {
  // An invalid QVariant removes the property, which then reads as false.
  widget->setProperty(kSkipTraversal, skip ? QVariant(true) : QVariant());
}

bool KestFocusScope::skipsTraversal(const QWidget *widget) {
  return widget->property(kSkipTraversal).toBool();
}

void KestFocusScope::setKeepsTabKeys(QWidget *widget, bool keep) {
  widget->setProperty(kKeepsTabKeys, keep ? QVariant(true) : QVariant());
}

bool KestFocusScope::keepsTabKeys(const QWidget *widget) {
  return widget->property(kKeepsTabKeys).toBool();
}

void KestFocusScope::setHoldsFocus(QWidget *widget, bool holds) {
  widget->setProperty(kHoldsFocus, holds ? QVariant(true) : QVariant());
}

bool KestFocusScope::holdsFocus(const QWidget *widget) { return widget->property(kHoldsFocus).toBool(); }

void KestFocusScope::setAutofocus(QWidget *widget, bool autofocus) {
  widget->setProperty(kAutofocus, autofocus ? QVariant(true) : QVariant());
}

bool KestFocusScope::autofocuses(const QWidget *widget) { return widget->property(kAutofocus).toBool(); }

QWidget *KestFocusScope::initialFocusIn(QWidget *area) {
  if (!area)
    return nullptr;
  // isVisibleTo ignores whether the area itself is shown yet, so this works before it appears.
  auto shown = [area](const QWidget *w) { return w->isEnabled() && (w == area || w->isVisibleTo(area)); };
  const QList<QWidget *> inside = area->findChildren<QWidget *>();
  for (QWidget *w : inside)
    if (autofocuses(w) && shown(w))
      return w;
  // findChildren leaves out the area itself, so it is tested here, ahead of holders inside it.
  if (holdsFocus(area))
    return area;
  for (QWidget *w : inside)
    if (holdsFocus(w) && shown(w))
      return w;
  return nullptr;
}

void KestFocusScope::setFocusReturn(QWidget *area, QWidget *to) {
  // A null target still stores a valid variant, which keeps "nowhere" distinct from no return set.
  // The QPointer reads null once the target is deleted.
  area->setProperty(kFocusReturn, QVariant::fromValue(QPointer<QWidget>(to)));
}

QWidget *KestFocusScope::lastingFocus(QWidget *focus) {
  // A chain of menus hands the focus back one panel at a time; each step
  // leaves the panel, so the walk ends.
  for (int guard = 0; focus && guard < 16; ++guard) {
    QWidget *to = nullptr;
    bool returns = false;
    // The innermost area with a return decides. Unlike of(), this climb goes on past window
    // borders.
    for (const QWidget *w = focus; w && !returns; w = w->parentWidget()) {
      const QVariant value = w->property(kFocusReturn);
      if (value.isValid()) {
        returns = true;
        to = value.value<QPointer<QWidget>>();
      }
    }
    if (!returns)
      return focus;
    focus = to;
  }
  return focus;
}

KestFocusScope *KestFocusScope::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    // A scope is a direct child of its host; a deeper search could pick up one belonging to a
    // descendant.
    if (auto *scope = w->findChild<KestFocusScope *>(QString(), Qt::FindDirectChildrenOnly))
      return scope;
    // The window itself has been checked by now; a dialog does not borrow its parent window's
    // scope.
    if (w->isWindow())
      break;
  }
  return nullptr;
}

} // namespace kest

#include "moc_focus_scope.cpp"
