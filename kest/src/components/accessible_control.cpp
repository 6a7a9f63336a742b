#include "kest/src/components/accessible_control.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace kest {

namespace {

class Interface : public QAccessibleWidget {
public:
  Interface(QWidget *widget, const KestAccessibleControl *control)
      : QAccessibleWidget(widget, control->accessibleRole()), _control(control) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    _control->addAccessibleState(s);
    return s;
  }

private:
  const KestAccessibleControl *_control;
};

QAccessibleInterface *factory(const QString &className, QObject *object) {
  // Qt asks for every object, also ones still being built or torn down
  // (the browser's render items): only the kit's classes are touched, as
  // told by the class name Qt passes (Qt walks up to the kit's base class).
  if (!object || !className.startsWith(QLatin1String("kest::")))
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  auto *control = dynamic_cast<const KestAccessibleControl *>(widget);
  return control ? new Interface(widget, control) : nullptr;
}

} // namespace

void KestAccessibleControl::install() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  Q_UNUSED(installed);
}

} // namespace kest
