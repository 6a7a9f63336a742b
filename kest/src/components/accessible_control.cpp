#include "kest/src/components/accessible_control.h"

#include "kest/src/components/tooltip.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/kest_widget.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QWidget>

namespace kest {

namespace {

class Interface : public QAccessibleWidget {
public:
  Interface(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {
    KestAccessibleControl::noteStates(this);
  }

  QAccessible::Role role() const override {
    const KestAccessibleControl *c = control();
    return c ? c->accessibleRole() : QAccessibleWidget::role();
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
      return tooltipText();
    if (t == QAccessible::Name)
      if (QString name = KestAccessibleControl::nameOf(widget()); !name.isEmpty())
        return name;
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Qt counts a widget focused while its focus proxy is; only the widget
    // that takes the keys is.
    s.focused = QApplication::focusWidget() == widget();
    const KestAccessibleControl *c = control();
    if (!c)
      return s;
    const KestAccessibleState own = c->accessibleState();
    s.disabled = s.disabled || !own.enabled;
    if (own.checked) {
      s.checkable = true;
      s.checked = *own.checked;
    }
    if (own.selected) {
      s.selectable = true;
      s.selected = *own.selected;
    }
    if (own.expanded) {
      s.hasPopup = true;
      s.expandable = true;
      s.expanded = *own.expanded;
      s.collapsed = !*own.expanded;
    }
    return s;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (pressable()) {
      names << pressAction();
      if (toggles())
        names << toggleAction();
    }
    return names;
  }

  void doAction(const QString &name) override {
    if (name != pressAction() && name != toggleAction())
      return QAccessibleWidget::doAction(name);
    if (pressable() && (name == pressAction() || toggles()))
      control()->accessiblePress();
  }

private:
  // A checkable control toggles, but a radio only ever checks itself.
  bool toggles() const { return state().checkable && role() != QAccessible::RadioButton; }

  // Asked at every call: while the widget is torn down it is no longer a
  // control, and nothing of the half-destroyed class is called.
  KestAccessibleControl *control() const { return dynamic_cast<KestAccessibleControl *>(widget()); }

  bool pressable() const {
    KestAccessibleControl *c = control();
    return c && c->accessibleState().enabled && c->accessiblePressable();
  }

  // The nearest tooltip around the widget, short of another control.
  QString tooltipText() const {
    for (QWidget *w = widget()->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
      if (auto *tooltip = qobject_cast<KestTooltip *>(w))
        return tooltip->text();
      if (dynamic_cast<KestAccessibleControl *>(w))
        break;
    }
    return {};
  }
};

QAccessibleInterface *factory(const QString &className, QObject *object) {
  // Qt asks every factory for each class from the object's own up, also for
  // objects still being built or torn down (the browser's render items).
  // Answering only at the kit's base class touches the kit's widgets alone,
  // and leaves a class with a factory of its own (the menu's items) to it.
  if (!object || className != QLatin1String(KestWidget::staticMetaObject.className()))
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  auto *control = dynamic_cast<const KestAccessibleControl *>(widget);
  return control ? new Interface(widget, control->accessibleRole()) : nullptr;
}

} // namespace

void KestAccessibleControl::install() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  Q_UNUSED(installed);
}

QString KestAccessibleControl::nameOf(const QWidget *widget) {
  if (!widget->accessibleName().isEmpty())
    return widget->accessibleName();
  const auto *control = dynamic_cast<const KestAccessibleControl *>(widget);
  return control ? control->accessibleLabel() : QString();
}

void KestAccessibleControl::announceName(QObject *control) {
  if (!accessibilityListened())
    return;
  QAccessibleEvent event(control, QAccessible::NameChanged);
  announceAccessibility(&event);
}

namespace {

// What each control last showed its listeners, the start of what the next
// announcement tells.
QHash<const QObject *, QAccessible::State> &heardStates() {
  static QHash<const QObject *, QAccessible::State> heard;
  return heard;
}

} // namespace

void KestAccessibleControl::noteStates(QAccessibleInterface *interface) {
  QObject *control = interface ? interface->object() : nullptr;
  if (!control)
    return;
  auto &heard = heardStates();
  if (!heard.contains(control))
    QObject::connect(control, &QObject::destroyed, qApp, [control] { heardStates().remove(control); });
  heard.insert(control, interface->state());
}

void KestAccessibleControl::announceStates(QObject *control) {
  if (!accessibilityListened())
    return;
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
  if (!a)
    return;
  auto &heard = heardStates();
  const auto it = heard.constFind(control);
  // Made just now: no listener knew it before.
  if (it == heard.cend()) {
    noteStates(a);
    return;
  }
  const QAccessible::State before = *it;
  noteStates(a);
  const QAccessible::State now = heard.value(control);
  // The bridge tells one change per event, the first it knows of, whatever
  // else the event names: each change goes in an event of its own.
  auto send = [control](auto set) {
    QAccessible::State changed;
    set(changed);
    QAccessibleStateChangeEvent event(control, changed);
    announceAccessibility(&event);
  };
  if (before.disabled != now.disabled)
    send([](QAccessible::State &s) { s.disabled = true; });
  if (before.checked != now.checked || before.checkable != now.checkable)
    send([](QAccessible::State &s) { s.checked = true; });
  if (before.selected != now.selected)
    send([](QAccessible::State &s) { s.selected = true; });
  if (before.expanded != now.expanded || before.collapsed != now.collapsed)
    send([](QAccessible::State &s) {
      s.expanded = true;
      s.collapsed = true;
    });
}

} // namespace kest
