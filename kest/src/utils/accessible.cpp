#include "kest/src/utils/accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace kest {

void setAccessibleNameIfChanged(QWidget *widget, const QString &name) {
  if (widget->accessibleName() != name)
    widget->setAccessibleName(name);
}

namespace {

QAccessible::UpdateHandler &eventsTaker() {
  static QAccessible::UpdateHandler taker = nullptr;
  return taker;
}

} // namespace

bool accessibilityListened() { return eventsTaker() || QAccessible::isActive(); }

void announceAccessibility(QAccessibleEvent *event) {
  if (QAccessible::UpdateHandler taker = eventsTaker())
    taker(event);
  else
    QAccessible::updateAccessibility(event);
}

void takeAccessibilityEvents(QAccessible::UpdateHandler handler) { eventsTaker() = handler; }

namespace {

struct KitClass {
  QAccessible::Role role;
  std::function<QString(const QWidget *)> name;
};

QHash<QString, KitClass> &kitClasses() {
  static QHash<QString, KitClass> classes;
  return classes;
}

class KitAccessible : public QAccessibleWidget {
public:
  KitAccessible(QWidget *widget, const KitClass &kit)
      : QAccessibleWidget(widget, kit.role), _name(kit.name) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && _name)
      return _name(widget());
    return QAccessibleWidget::text(t);
  }

  // A page or dialog holding the focus itself takes it by no key or click,
  // but holds it: a client must see it focusable where it is focused.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = s.focusable || s.focused;
    return s;
  }

private:
  std::function<QString(const QWidget *)> _name;
};

QAccessibleInterface *kitFactory(const QString &className, QObject *object) {
  auto it = kitClasses().constFind(className);
  if (it == kitClasses().constEnd())
    return nullptr;
  auto *widget = qobject_cast<QWidget *>(object);
  return widget ? new KitAccessible(widget, *it) : nullptr;
}

} // namespace

void installKestAccessible(const char *className, QAccessible::Role role,
                           std::function<QString(const QWidget *)> name) {
  static const bool installed = [] {
    QAccessible::installFactory(kitFactory);
    return true;
  }();
  Q_UNUSED(installed);
  const QString key = QString::fromLatin1(className);
  if (!kitClasses().contains(key))
    kitClasses().insert(key, KitClass{role, std::move(name)});
}

} // namespace kest
