#pragma once

// The studio's model of the server log pane: its own records, the runner's
// records and finished operations, the operations under way and, per client
// app, its configuration, live status and output lines. Every list is capped.

#include "app/runner/runner_protocol.h"
#include "core/util/ordered_map.h"

#include <QObject>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

struct FlutterAppLog {
  FlutterAppConfig config;
  FlutterAppStatus status;
  QStringList lines; // oldest first

  bool operator==(const FlutterAppLog &) const = default;
};


class RunnerLog : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype kMaxLocalRecords = 5000;
  static constexpr qsizetype kMaxRunnerItems = 5000;
  static constexpr qsizetype kMaxAppLines = 5000;
  // Operations that never complete must not pile up; the oldest go first.
  static constexpr qsizetype kMaxActiveOperations = 5000;
  // Line events may name any number of apps; the oldest go first.
  static constexpr qsizetype kMaxApps = 5000;

  using Items = std::vector<ServerLogItem>;

  explicit RunnerLog(QObject *parent = nullptr) : QObject(parent) {}

  // Writers; each one bumps the version and notifies, unless said otherwise.
  void addLocal(const QString &message, RunnerLogLevel level = RunnerLogLevel::info,
                std::optional<QString> error = std::nullopt,
                std::optional<RunnerTime> time = std::nullopt);
  // Replaces all runner-side data; the studio's own records stay.
  void applySnapshot(const RunnerSnapshot &snapshot);
  // A stage change and a state of an unknown app change nothing and notify
  // nobody.
  void applyEvent(const RunnerEvent &event);
  // The connection ended: no operation is under way and no app runs; the
  // apps' configurations and lines stay.
  void detach();
  void clear();

  // The studio's records and the runner's items merged by time (at equal
  // times the runner's first). The same list object until the next change.
  std::shared_ptr<const Items> serverItems() const;
  // Sorted by start, earliest first.
  std::vector<ActiveOperation> activeOperations() const;
  std::vector<FlutterAppLog> apps() const;
  std::optional<FlutterAppLog> app(const QString &appId) const;
  qint64 version() const { return _version; }

signals:
  void changed();

private:
  void touch();
  void setApps(const std::vector<FlutterAppConfig> &configs);
  void appendRunnerItem(ServerLogItem item);
  void putActiveOperation(const ActiveOperation &operation);
  FlutterAppLog &putApp(const QString &appId, FlutterAppLog entry);

  std::deque<RunnerLogRecord> _localRecords;
  std::deque<ServerLogItem> _runnerItems;
  OrderedMap<QString, ActiveOperation> _activeOperations;
  OrderedMap<QString, FlutterAppLog> _apps;
  qint64 _version = 0;
  mutable std::shared_ptr<const Items> _cachedItems = std::make_shared<const Items>();
  mutable qint64 _cachedVersion = -1;
};

} // namespace tarnwick
