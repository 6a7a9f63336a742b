/*
 * Holds the log pane's data in capped containers and gives readers copies or an immutable shared
 * list. Snapshots and events pass through the same private helpers, which trim but do not notify.
 * A public writer that changed something ends in touch(), so one call raises the version and emits
 * changed() once, after its edits are in. serverItems() compares that version with the one its
 * cached merge was built at, so an edit without touch() would leave readers with an old list.
 */
#include "app/runner/runner_log.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Cuts at the front because callers append at the back: with 5003 items and a cap of 5000 the
// first three go.
template <typename Container> void trimFront(Container &items, qsizetype cap) {
  const auto size = qsizetype(items.size());
  if (size > cap)
    items.erase(items.begin(), items.begin() + (size - cap));
}

void trimLines(QStringList &lines) {
  if (lines.size() > RunnerLog::kMaxAppLines)
    lines.remove(0, lines.size() - RunnerLog::kMaxAppLines);
}

FlutterAppLog newAppLog(FlutterAppConfig config) {
  return FlutterAppLog{std::move(config), FlutterAppStatus::notRunning(), {}};
}

} // namespace

// The version rises before the signal, so a directly connected slot that calls serverItems()
// already gets a rebuilt list.
void RunnerLog::touch() {
  ++_version;
  emit changed();
}

void RunnerLog::addLocal(const QString &message, RunnerLogLevel level,
                         std::optional<QString> error, std::optional<RunnerTime> time) {
  RunnerLogRecord record;
  record.time = time.value_or(runnerNow());
  record.level = level;
  record.message = message;
  record.error = std::move(error);
  record.source = RunnerLogSource::tarnwick;
  _localRecords.push_back(std::move(record));
  trimFront(_localRecords, kMaxLocalRecords);
  touch();
}

// Does not notify; applyEvent() calls touch() once it has finished the whole event.
void RunnerLog::appendRunnerItem(ServerLogItem item) {
  _runnerItems.push_back(std::move(item));
  trimFront(_runnerItems, kMaxRunnerItems);
}

void RunnerLog::putActiveOperation(const ActiveOperation &operation) {
  // One put adds at most one entry, so a single pop is enough to restore the cap.
  _activeOperations.put(operation.id, operation);
  if (qsizetype(_activeOperations.size()) > kMaxActiveOperations)
    _activeOperations.popFront();
}

FlutterAppLog &RunnerLog::putApp(const QString &appId, FlutterAppLog entry) {
  FlutterAppLog &stored = _apps.put(appId, std::move(entry));
  if (qsizetype(_apps.size()) > kMaxApps)
    _apps.popFront(); // never the entry just put: it is the newest
  return stored;
}

// Rebuilds the map in the order of the configurations. An app that stays keeps its status and
// lines under its new configuration; one no longer listed goes, lines included.
void RunnerLog::setApps(const std::vector<FlutterAppConfig> &configs) {
  OrderedMap<QString, FlutterAppLog> old = std::move(_apps);
  // A moved-from map has no promised content, so it is set to empty before entries are put back.
  _apps = {};
  for (const FlutterAppConfig &config : configs) {
    if (FlutterAppLog *kept = old.find(config.id)) {
      // A copy, not a move: an id listed twice must find its lines again the second time.
      FlutterAppLog entry = *kept;
      entry.config = config;
      putApp(config.id, std::move(entry));
    } else {
      putApp(config.id, newAppLog(config));
    }
  }
}

void RunnerLog::applySnapshot(const RunnerSnapshot &snapshot) {
  _runnerItems.clear();
  _activeOperations.clear();
  // With the map emptied first, setApps() below finds nothing to keep, so the apps take lines and
  // status from the snapshot alone.
  _apps.clear();
  // Only the newest entries survive the trim; skip the rest up front.
  const auto skip = std::max<qsizetype>(0, qsizetype(snapshot.serverEntries.size()) - kMaxRunnerItems);
  // With 5200 entries the first 200 are skipped and the remaining 5000 copied.
  _runnerItems.insert(_runnerItems.end(), snapshot.serverEntries.begin() + skip,
                      snapshot.serverEntries.end());
  for (const ActiveOperation &operation : snapshot.activeOperations)
    putActiveOperation(operation);
  setApps(snapshot.flutterApps);
  // Goes by the configured apps, so lines or addresses sent for an id outside flutterApps are
  // ignored.
  for (auto &[id, entry] : _apps.entries()) {
    entry.lines.append(snapshot.flutterLines.value(id));
    trimLines(entry.lines);
    entry.status.running = snapshot.runningFlutterApps.contains(id);
    entry.status.launching = snapshot.launchingFlutterApps.contains(id);
    entry.status.url = snapshot.flutterAppUrls.value(id);
    entry.status.launchStage = std::nullopt;
  }
  touch();
}

void RunnerLog::applyEvent(const RunnerEvent &event) {
  if (const auto *log = event.as<ServerLogEvent>()) {
    appendRunnerItem(log->record);
  } else if (const auto *started = event.as<OperationStartedEvent>()) {
    putActiveOperation(started->operation);
  } else if (const auto *completed = event.as<OperationCompletedEvent>()) {
    // The finished operation is appended even if its id was not among the active ones.
    _activeOperations.erase(completed->operationId);
    appendRunnerItem(completed->operation);
  } else if (const auto *discarded = event.as<OperationsDiscardedEvent>()) {
    for (const QString &id : discarded->operationIds)
      _activeOperations.erase(id);
  } else if (const auto *line = event.as<FlutterLineEvent>()) {
    FlutterAppLog *entry = _apps.find(line->appId);
    // Output can arrive before any configuration names the app; its id then serves as its name,
    // and a later setApps() that lists the id keeps these lines.
    if (!entry)
      entry = &putApp(line->appId, newAppLog(FlutterAppConfig{line->appId, line->appId, false, std::nullopt}));
    entry->lines.append(line->lines);
    trimLines(entry->lines);
  } else if (const auto *state = event.as<FlutterAppStateEvent>()) {
    FlutterAppLog *entry = _apps.find(state->appId);
    if (!entry)
      return;
    FlutterAppStatus status = state->status;
    // A running app whose new state names no address keeps the known one; a stopped app loses it.
    if (!status.url && status.running)
      status.url = entry->status.url;
    entry->status = std::move(status);
  } else if (const auto *apps = event.as<FlutterAppsChangedEvent>()) {
    setApps(apps->apps);
  } else {
    // A stage change: the controller tracks the stage.
    return;
  }
  touch();
}

void RunnerLog::detach() {
  _activeOperations.clear();
  for (auto &[id, entry] : _apps.entries())
    entry.status = FlutterAppStatus::notRunning();
  touch();
}

void RunnerLog::clear() {
  _localRecords.clear();
  _runnerItems.clear();
  _activeOperations.clear();
  _apps.clear();
  touch();
}

std::shared_ptr<const RunnerLog::Items> RunnerLog::serverItems() const {
  if (_cachedVersion == _version)
    return _cachedItems;
  auto merged = std::make_shared<Items>();
  merged->reserve(_localRecords.size() + _runnerItems.size());
  auto local = _localRecords.begin();
  auto runner = _runnerItems.begin();
  // Merges two lists that are each expected in time order; neither is sorted here. Local times 10
  // and 20 with runner times 10 and 15 give runner 10, local 10, runner 15, local 20, as the
  // strict comparison lets the runner's item go first on a tie.
  while (local != _localRecords.end() && runner != _runnerItems.end()) {
    if (local->time < serverLogItemTime(*runner))
      merged->emplace_back(*local++);
    else
      merged->push_back(*runner++);
  }
  for (; local != _localRecords.end(); ++local)
    merged->emplace_back(*local);
  merged->insert(merged->end(), runner, _runnerItems.end());
  // A new list replaces the cached pointer, so a reader still holding the earlier list sees it
  // unchanged.
  _cachedItems = std::move(merged);
  _cachedVersion = _version;
  return _cachedItems;
}

std::vector<ActiveOperation> RunnerLog::activeOperations() const {
  std::vector<ActiveOperation> out;
  out.reserve(_activeOperations.entries().size());
  for (const auto &[id, operation] : _activeOperations.entries())
    out.push_back(operation);
  // Stable, so operations with the same start keep their order in the map.
  std::stable_sort(out.begin(), out.end(), [](const ActiveOperation &a, const ActiveOperation &b) {
    return a.startedAt < b.startedAt;
  });
  return out;
}

std::vector<FlutterAppLog> RunnerLog::apps() const {
  std::vector<FlutterAppLog> out;
  out.reserve(_apps.entries().size());
  for (const auto &[id, entry] : _apps.entries())
    out.push_back(entry);
  return out;
}

std::optional<FlutterAppLog> RunnerLog::app(const QString &appId) const {
  if (const FlutterAppLog *entry = _apps.find(appId))
    return *entry;
  return std::nullopt;
}

} // namespace tarnwick

#include "moc_runner_log.cpp"
