#include "tests/kest/support/accessible_events.h"

#include "kest/src/utils/accessible.h"

#include <QAccessible>
#include <QWidget>

namespace kest::test {

namespace {

// The changed states an event carries, by the names the bridge sends.
QString changedStates(const QAccessible::State &s) {
  QStringList out;
  const std::pair<bool, const char *> flags[] = {
      {bool(s.disabled), "disabled"}, {bool(s.checked), "checked"},   {bool(s.selected), "selected"},
      {bool(s.expanded), "expanded"}, {bool(s.collapsed), "collapsed"}, {bool(s.focused), "focused"},
  };
  for (const auto &[set, word] : flags)
    if (set)
      out << QString::fromLatin1(word);
  return out.join(QLatin1Char(','));
}

QString roleName(QAccessible::Role role) {
  switch (role) {
  case QAccessible::Button:
    return QStringLiteral("button");
  case QAccessible::MenuItem:
    return QStringLiteral("menu-item");
  case QAccessible::PopupMenu:
    return QStringLiteral("menu");
  case QAccessible::RadioButton:
    return QStringLiteral("radio");
  case QAccessible::CheckBox:
    return QStringLiteral("checkbox");
  case QAccessible::ComboBox:
    return QStringLiteral("combo");
  case QAccessible::PageTab:
  case QAccessible::PropertyPage:
    return QStringLiteral("page");
  case QAccessible::ListItem:
    return QStringLiteral("list-item");
  default:
    return QStringLiteral("role-%1").arg(int(role));
  }
}

} // namespace

AccessibleEvents *AccessibleEvents::_current = nullptr;

AccessibleEvents::AccessibleEvents() {
  _current = this;
  takeAccessibilityEvents(&AccessibleEvents::record);
}

AccessibleEvents::~AccessibleEvents() {
  takeAccessibilityEvents(nullptr);
  _current = nullptr;
}

void AccessibleEvents::record(QAccessibleEvent *event) {
  if (!_current)
    return;
  QString kind;
  switch (event->type()) {
  case QAccessible::Focus:
    kind = QStringLiteral("focus");
    break;
  case QAccessible::StateChanged:
    kind = QStringLiteral("states ") +
           changedStates(static_cast<QAccessibleStateChangeEvent *>(event)->changedStates());
    break;
  case QAccessible::NameChanged:
    kind = QStringLiteral("name");
    break;
  default:
    return;
  }
  QAccessibleInterface *a = event->accessibleInterface();
  const QString who = a ? roleName(a->role()) + QStringLiteral(" \"") + a->text(QAccessible::Name) + QLatin1Char('"')
                        : QStringLiteral("gone");
  _current->_events << kind + QLatin1Char(' ') + who;
}

QStringList AccessibleEvents::take() { return std::exchange(_events, {}); }

QStringList AccessibleEvents::take(const QString &kind) {
  QStringList out;
  const QString prefix = kind + QLatin1Char(' ');
  for (const QString &e : take())
    if (e.startsWith(prefix))
      out << e.mid(prefix.size());
  return out;
}

} // namespace kest::test
