#pragma once

// The log's rows: one scroll area that paints only the rows in view, from
// text layouts cached by row and width, with the kit's scrollbar; selection,
// copying, stack-trace toggles, following of the end, and a current row the
// keys move.

#include "app/runner/runner_log.h"
#include "app/ui/server_log/server_log_row_text.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHashFunctions>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

namespace kest {
class KestContextMenu;
class KestScrollbar;
} // namespace kest

namespace tarnwick {

// A place in the rows' shown text: a row and a character in its text.
struct LogTextPosition {
  int row = 0;
  int offset = 0;
  auto operator<=>(const LogTextPosition &) const = default;
};

// The list of rows: one scroll area painting only the rows in view from
// text layouts cached by row and width, with the kit's scrollbar. Rows not
// laid out yet have a height estimated from their length, corrected once
// they come into view. A Tab stop: Up, Down, Page Up, Page Down, Home and
// End move the current row and select it (with Shift they extend the
// selection by whole rows), Ctrl+C copies, Ctrl+A selects all, and the Menu
// key or Shift+F10 opens the menu at the current row.
class ServerLogRows : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr double kFollowSlack = 24;
  static constexpr double kInsetX = 12;
  static constexpr double kInsetY = 1.5;

  explicit ServerLogRows(QWidget *parent = nullptr);
  ~ServerLogRows() override;

  // Keeps `owner` alive while the rows point into it.
  void setRows(std::vector<LogRow> rows, std::shared_ptr<const void> owner);
  int rowCount() const { return int(_rows.size()); }
  const LogRow &row(int index) const { return _rows[size_t(index)]; }
  void setLogPalette(const LogPalette &palette);
  const LogPalette &logPalette() const { return _palette; }

  bool follow() const { return _follow; }
  void setFollow(bool follow);
  // Jumps to the end, and keeps at it while rows near it get their
  // real heights.
  void followNow();

  double offset() const;
  double maxOffset() const;
  void setOffset(double offset);
  kest::KestScrollbar *scrollbar() const { return _scrollbar; }

  bool isExpanded(const RunnerLogRecord &record) const;
  void toggleExpanded(const RunnerLogRecord &record);

  // What a row shows, gutter included; lines of one row joined by "\n".
  QString rowText(int index) const;
  // The rows whose boxes meet the viewport, first to last; empty when none.
  std::pair<int, int> rowsInView();
  // The row's box in viewport coordinates (laid out now).
  QRectF rowRect(int index);
  // The stack-trace toggle of a row in viewport coordinates, empty when it
  // has none.
  QRectF toggleRect(int index);
  std::optional<int> hoveredToggle() const { return _hoveredToggle; }

  // The row the keys move from; none before the list first had the focus.
  std::optional<int> currentRow() const { return _current; }

  std::optional<std::pair<LogTextPosition, LogTextPosition>> selection() const;
  void select(LogTextPosition from, LogTextPosition to);
  void selectAll();
  void clearSelection();
  QString selectedText() const;
  void copy() const;
  kest::KestContextMenu *contextMenu() const;

signals:
  void followChanged(bool follow);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  bool event(QEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Piece;
  struct Layout;
  const Layout &layoutOf(int index);
  double estimate(int index) const;
  double contentWidth() const;
  void recomputeTops();
  void updateRange();
  // Lays out the rows in view until their heights hold still, following
  // the end when asked; answers whether a height changed.
  bool settleView();
  int rowAt(double y) const;
  LogTextPosition hit(QPointF point);
  void onValueChanged();
  void openMenu(QPoint globalPos, bool byKeyboard = false);
  // Makes `row` current and shows it; selects it, or with `extend` the rows
  // from the selection's first row to it.
  void moveCurrent(int row, bool extend);
  // The row a key leads to from the current one, or none for other keys.
  std::optional<int> rowForKey(int key);
  void scrollToRow(int row);
  // Tells assistive technology that the current row has the focus, after
  // the list's own focus event.
  void announceCurrent();
  void dropAccessibleRows();
  friend class ServerLogRowsAccessible;

  std::vector<LogRow> _rows;
  std::shared_ptr<const void> _owner;
  std::vector<double> _heights;
  std::vector<bool> _measured;
  std::vector<double> _tops; // rows + 1
  std::vector<RunnerLogRecord> _expanded;
  LogPalette _palette{};
  QCache<quint64, Layout> _layouts;
  double _layoutWidth = -1;
  bool _follow = true;
  bool _adjusting = false;
  kest::KestScrollbar *_scrollbar = nullptr;
  std::optional<int> _hoveredToggle;
  std::optional<LogTextPosition> _anchor;
  std::optional<LogTextPosition> _focus;
  std::optional<int> _current;
  // The row a Shift+key selection runs from; reset by the pointer.
  std::optional<int> _rowAnchor;
  bool _announcing = false;
  bool _dragging = false;
  QPointer<QWidget> _menu;
  std::pair<int, int> _accessibleRange{-1, -1};
};

} // namespace tarnwick
