/*
 * Presents the scrolling log list to assistive technology as a list whose children are just the
 * rows now in view. Qt asks the installed factory for the list's interface, and that interface
 * turns child indexes into row numbers by asking the list for its range in view. A row's interface
 * is made on first request, registered with Qt and remembered by list and row number, so asking
 * again gives the same object. Row interfaces hold no text of their own and read the list when
 * asked. The remembered ones stay until they are released for that list.
 */
#include "app/ui/server_log/server_log_rows_accessible.h"

#include "app/ui/server_log/server_log_rows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace tarnwick {

// The list as assistive technology reads it: its rows in view are list
// items named by their text.
class ServerLogRowsAccessible : public QAccessibleWidget {
public:
  explicit ServerLogRowsAccessible(ServerLogRows *rows) : QAccessibleWidget(rows, QAccessible::List) {}
  ServerLogRows *rows() const { return static_cast<ServerLogRows *>(widget()); }
  int childCount() const override;
  QAccessibleInterface *child(int index) const override;
  int indexOfChild(const QAccessibleInterface *child) const override;
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessible::State state() const override;
  QAccessibleInterface *focusChild() const override;
};

namespace {

// One row, known by its number alone. Having no QObject behind it, it can't be found through Qt's
// object lookup and lives by the id it is registered under. The guarded pointer turns null when
// the list is destroyed, which makes the interface invalid instead of dangling.
class RowAccessible : public QAccessibleInterface {
public:
  RowAccessible(ServerLogRows *rows, int row) : _rows(rows), _row(row) {}
  bool isValid() const override { return _rows && _row < _rows->rowCount(); }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return _rows ? _rows->window()->windowHandle() : nullptr; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_rows.data()); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? _rows->rowText(_row) : QString();
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override {
    if (!isValid())
      return {};
    // The row's box has fractional edges and is rounded outwards: a top of 10.4 and a bottom of
    // 28.2 become 10 and 29.
    const QRect local = _rows->rowRect(_row).toAlignedRect();
    return QRect(_rows->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.focusable = true;
    s.readOnly = true;
    s.invisible = !_rows || !_rows->isVisible();
    if (isValid()) {
      s.focused = _rows->hasFocus() && _rows->currentRow() == _row;
      const auto selection = _rows->selection();
      // Both end rows count, so a selection from row 3 to row 5 marks 3, 4 and 5, however few
      // characters of the outer two it covers.
      s.selected = selection && _row >= selection->first.row && _row <= selection->second.row;
    }
    return s;
  }
  int row() const { return _row; }

private:
  QPointer<ServerLogRows> _rows;
  int _row;
};

// Qt offers a factory the class names of an object from the most derived upwards; null passes the
// request on to other factories.
QAccessibleInterface *rowsAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(ServerLogRows::staticMetaObject.className()))
    return nullptr;
  auto *rows = qobject_cast<ServerLogRows *>(object);
  return rows ? new ServerLogRowsAccessible(rows) : nullptr;
}

} // namespace

void installRowsAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(rowsAccessible);
    return true;
  }();
  Q_UNUSED(installed);
}

namespace {

// Row interfaces are registered once per row in view and let go when the
// view's range moves on.
QHash<const ServerLogRows *, QHash<int, QAccessible::Id>> &rowInterfaces() {
  // The key is the list's address, so a list's entries have to be released before another list can
  // come to live at that address.
  static QHash<const ServerLogRows *, QHash<int, QAccessible::Id>> interfaces;
  return interfaces;
}

} // namespace

// The focus is on the current row while it is in view, else on the list.
QAccessibleInterface *ServerLogRowsAccessible::focusChild() const {
  ServerLogRows *list = rows();
  const auto [first, last] = list->rowsInView();
  const std::optional<int> current = list->currentRow();
  if (!list->hasFocus() || !current || *current < first || *current > last)
    return nullptr;
  return child(*current - first);
}

QAccessible::State ServerLogRowsAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  // When a current row in view reports the focus, the list gives it up, so that the two don't both
  // claim it.
  if (focusChild())
    s.focused = false;
  return s;
}

int ServerLogRowsAccessible::childCount() const {
  const auto [first, last] = rows()->rowsInView();
  return first < 0 ? 0 : last - first + 1;
}

QAccessibleInterface *ServerLogRowsAccessible::child(int index) const {
  ServerLogRows *list = rows();
  const auto [first, last] = list->rowsInView();
  // A negative first row means nothing is in view. With rows 40 to 59 in view there are 20
  // children, index 3 is row 43, and index 20 is refused.
  if (first < 0 || index < 0 || index > last - first)
    return nullptr;
  const int row = first + index;
  auto &ids = rowInterfaces()[list];
  if (const auto it = ids.constFind(row); it != ids.constEnd())
    return QAccessible::accessibleInterface(*it);
  auto *item = new RowAccessible(list, row);
  ids.insert(row, QAccessible::registerAccessibleInterface(item));
  return item;
}

int ServerLogRowsAccessible::indexOfChild(const QAccessibleInterface *child) const {
  const auto *item = dynamic_cast<const RowAccessible *>(child);
  const auto [first, last] = rows()->rowsInView();
  if (!item || first < 0 || item->row() < first || item->row() > last)
    return -1;
  return item->row() - first;
}

// The entry leaves the map before its interfaces are deleted, so no lookup can meet an id that is
// already gone. A list without registered rows yields an empty map and nothing happens.
void releaseRowsAccessible(const ServerLogRows *rows) {
  const auto ids = rowInterfaces().take(rows);
  for (const QAccessible::Id id : ids)
    QAccessible::deleteAccessibleInterface(id);
}

} // namespace tarnwick
