#include "kest/src/components/accessible_control.h"

#include "kest/src/components/tooltip.h"
#include "kest/src/utils/kest_widget.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

namespace kest {

namespace {

class Interface : public QAccessibleWidget {
public:
  Interface(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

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
  if (!QAccessible::isActive())
    return;
  QAccessibleEvent event(control, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void KestAccessibleControl::announceStates(QObject *control) {
  if (!QAccessible::isActive())
    return;
  QAccessible::State changed;
  changed.checked = true;
  changed.selected = true;
  changed.expanded = true;
  changed.collapsed = true;
  changed.disabled = true;
  QAccessibleStateChangeEvent event(control, changed);
  QAccessible::updateAccessibility(&event);
}

} // namespace kest
