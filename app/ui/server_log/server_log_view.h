#pragma once

// The log pane's view of one log: the server's (the studio's own records,
// the runner's records and finished operations) or one client app's printed
// lines. A filter bar on top; below it selectable monospace rows with time
// and level columns, expandable stack traces, following of new output and a
// "Latest" button once the user scrolled away from the end.

#include "app/runner/runner_log.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/ui/server_log/server_log_rows.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace kest {
class KestButton;
class KestFlex;
class KestIcon;
class KestIconButton;
class KestInput;
class KestSelect;
class KestSingleChildHost;
class KestText;
class KestTextEditingController;
} // namespace kest

namespace tarnwick {

// The narrowest log pane: 48 character widths plus the row insets.
double serverLogMinWidth();

class ServerLogView : public kest::KestWidget {
  Q_OBJECT
public:
  ServerLogView(RunnerLog *log, LogSource source, LogViewController *controller,
                std::optional<QString> emptyText = std::nullopt, QWidget *parent = nullptr);
  ~ServerLogView() override;

  const LogSource &source() const { return _source; }
  // Another log starts at its end.
  void setSource(LogSource source);
  void setEmptyText(std::optional<QString> text);

  const QString &searchText() const { return _searchText; }
  // Through the search field.
  void setSearchText(const QString &text);
  kest::KestInput *searchInput() const { return _input; }
  // Shown only while the field holds text.
  kest::KestIconButton *clearButton() const;
  // The server log's level select; null for an app's log.
  kest::KestSelect *levelSelect() const { return _select; }
  // Trimmed and lower-cased.
  QString query() const;

  // Null while there are no rows.
  ServerLogRows *rows() const { return _rows; }
  // Shown only while there are rows and they do not follow; null otherwise.
  kest::KestButton *latestButton() const;
  // The empty state's text while it shows, else null.
  kest::KestText *emptyMessage() const;
  QString emptyMessageText() const;
  int lastRowCount() const { return _rowCount; }
  // Runs the pending recompute now (tests and the benchmark's frames).
  void flush();

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void markStale();
  void recompute();
  void place();
  void buildFilterBar();
  void syncLevelSelect();

  RunnerLog *_log;
  LogSource _source;
  QPointer<LogViewController> _controller;
  std::optional<QString> _emptyText;
  QString _searchText;
  int _rowCount = 0;
  bool _stale = false;
  std::shared_ptr<const RunnerLog::Items> _items;
  ServerLogRows *_rows;
  kest::KestText *_empty;
  kest::KestButton *_latest;
  kest::KestTextEditingController *_search;
  kest::KestFlex *_filterBar = nullptr;
  kest::KestInput *_input = nullptr;
  kest::KestIcon *_searchIcon = nullptr;
  kest::KestIconButton *_clear = nullptr;
  kest::KestSingleChildHost *_levelHost = nullptr;
  kest::KestSelect *_select = nullptr;
  std::optional<LogLevelFilter> _selectLevel;
};

} // namespace tarnwick
