#pragma once

// The studio's model of the server log pane: its own records, the runner's
// records and finished operations, the operations under way and, per client
// app, its configuration, live status and output lines. Every list is capped.

#include "app/runner/runner_protocol.h"

#include <QObject>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarnwick {

struct FlutterAppLog {
  FlutterAppConfig config;
  FlutterAppStatus status;
  QStringList lines; // oldest first

  bool operator==(const FlutterAppLog &) const = default;
};

namespace detail {

// A map that iterates in insertion order; replacing a value keeps its place.
template <typename V> class InsertionOrderedMap {
public:
  using Entries = std::list<std::pair<QString, V>>;

  V *find(const QString &key) {
    const auto found = _index.find(key);
    return found == _index.end() ? nullptr : &found->second->second;
  }
  const V *find(const QString &key) const {
    const auto found = _index.find(key);
    return found == _index.end() ? nullptr : &found->second->second;
  }
  void put(const QString &key, V value) {
    if (V *existing = find(key)) {
      *existing = std::move(value);
      return;
    }
    _entries.emplace_back(key, std::move(value));
    _index.emplace(key, std::prev(_entries.end()));
  }
  V &putNew(const QString &key, V value) {
    put(key, std::move(value));
    return *find(key);
  }
  void erase(const QString &key) {
    const auto found = _index.find(key);
    if (found == _index.end())
      return;
    _entries.erase(found->second);
    _index.erase(found);
  }
  void clear() {
    _entries.clear();
    _index.clear();
  }
  Entries &entries() { return _entries; }
  const Entries &entries() const { return _entries; }

private:
  Entries _entries;
  std::unordered_map<QString, typename Entries::iterator> _index;
};

} // namespace detail

class RunnerLog : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype kMaxLocalRecords = 5000;
  static constexpr qsizetype kMaxRunnerItems = 5000;
  static constexpr qsizetype kMaxAppLines = 5000;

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

  std::deque<RunnerLogRecord> _localRecords;
  std::deque<ServerLogItem> _runnerItems;
  detail::InsertionOrderedMap<ActiveOperation> _activeOperations;
  detail::InsertionOrderedMap<FlutterAppLog> _apps;
  qint64 _version = 0;
  mutable std::shared_ptr<const Items> _cachedItems = std::make_shared<const Items>();
  mutable qint64 _cachedVersion = -1;
};

} // namespace tarnwick
