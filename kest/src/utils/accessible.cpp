#include "kest/src/utils/accessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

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

struct FocusHold {
  bool holding = false;
  QPointer<QWidget> from;
  QAccessible::UpdateHandler previous = nullptr;
};

FocusHold &focusHold() {
  static FocusHold hold;
  return hold;
}

void holdingUpdate(QAccessibleEvent *event);

// Qt's own way for an event: the handler before the hold's, or the bridge.
void passOn(QAccessibleEvent *event) {
  FocusHold &hold = focusHold();
  if (hold.previous) {
    hold.previous(event);
    return;
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(&holdingUpdate);
}

void holdingUpdate(QAccessibleEvent *event) {
  if (event->type() != QAccessible::Focus)
    passOn(event);
}

} // namespace

void holdFocusAnnouncements() {
  FocusHold &hold = focusHold();
  if (hold.holding || !QAccessible::isActive())
    return;
  hold.holding = true;
  hold.from = QApplication::focusWidget();
  hold.previous = QAccessible::installUpdateHandler(&holdingUpdate);
  QTimer::singleShot(0, qApp, [] {
    FocusHold &held = focusHold();
    QAccessible::installUpdateHandler(std::exchange(held.previous, nullptr));
    held.holding = false;
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != held.from) {
      QAccessibleEvent event(focus, QAccessible::Focus);
      QAccessible::updateAccessibility(&event);
    }
  });
}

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
