#pragma once

// The values that cross the runner's control socket and the lenient readers
// that build them from JSON. Only the fields called strict below make a
// reader throw `RunnerTypeError`; every other defect falls back to a default.

#include "core/host/errors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// An instant with microsecond precision; compared by instant, never by zone.
using RunnerTime = std::chrono::sys_time<std::chrono::microseconds>;

RunnerTime runnerNow();

// Declaration order is fixed: callers compare by order.
enum class RunnerStage { starting, running, degraded, stopping };
enum class RunnerLogLevel { debug, info, warning, error, fatal };
enum class RunnerLogSource { runner, tarnwick };

RunnerStage runnerStageByName(const QJsonValue &value);
RunnerLogLevel runnerLogLevelByName(const QJsonValue &value);
QString runnerStageName(RunnerStage stage);       // "running"
QString runnerLogLevelName(RunnerLogLevel level); // "warning"

// A reader met a strict field of the wrong JSON type.
class RunnerTypeError : public AppException {
public:
  using AppException::AppException;
};

struct RunnerLogRecord {
  RunnerTime time;
  RunnerLogLevel level = RunnerLogLevel::info;
  QString message;
  std::optional<QString> label;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  RunnerLogSource source = RunnerLogSource::runner;

  static RunnerLogRecord fromJson(const QJsonObject &json);
  // The record's text as output lines: message, error and stack trace on
  // lines of their own, control sequences removed.
  QStringList entryLines() const;
  bool operator==(const RunnerLogRecord &) const = default;
};

struct RunnerOperation {
  QString label;
  bool success = true;
  std::chrono::milliseconds duration{0};
  RunnerTime completedAt;

  static RunnerOperation fromJson(const QJsonObject &json);
  bool operator==(const RunnerOperation &) const = default;
};

// One entry of the server log: a log record or a finished operation.
using ServerLogItem = std::variant<RunnerLogRecord, RunnerOperation>;

// The time an entry sorts by: a record's time, an operation's completion.
RunnerTime serverLogItemTime(const ServerLogItem &item);

struct ActiveOperation {
  QString id;
  QString label;
  RunnerTime startedAt;

  static ActiveOperation fromJson(const QJsonObject &json);
  bool operator==(const ActiveOperation &) const = default;
};

struct FlutterAppConfig {
  QString id;
  QString name;
  bool autoLaunch = false;
  std::optional<QString> device;

  static FlutterAppConfig fromJson(const QJsonObject &json);
  bool operator==(const FlutterAppConfig &) const = default;
};

struct FlutterAppStatus {
  bool running = false;
  bool launching = false;
  std::optional<QString> url;
  std::optional<QString> launchStage;

  static const FlutterAppStatus &notRunning();
  bool operator==(const FlutterAppStatus &) const = default;
};

struct RunnerSnapshot {
  RunnerStage stage = RunnerStage::starting;
  std::optional<qint64> exitCode;
  bool canLaunchFlutterApps = false;
  std::vector<ServerLogItem> serverEntries;
  std::vector<ActiveOperation> activeOperations;
  std::vector<FlutterAppConfig> flutterApps;
  QHash<QString, QStringList> flutterLines;
  QSet<QString> runningFlutterApps;
  QSet<QString> launchingFlutterApps;
  QHash<QString, std::optional<QString>> flutterAppUrls;

  static RunnerSnapshot fromJson(const QJsonObject &json);
};

struct MigrationResult {
  QString message;
  bool isError = false;
  bool abortedForWarnings = false;
  bool created = false;

  static MigrationResult fromJson(const QJsonObject &json);
  bool operator==(const MigrationResult &) const = default;
};

struct ServerLogEvent {
  RunnerLogRecord record;
};
struct OperationStartedEvent {
  ActiveOperation operation;
};
struct OperationCompletedEvent {
  QString operationId;
  RunnerOperation operation;
};
struct OperationsDiscardedEvent {
  QStringList operationIds;
};
struct FlutterLineEvent {
  QString appId;
  QStringList lines;
};
struct StageChangedEvent {
  RunnerStage stage = RunnerStage::starting;
  std::optional<qint64> exitCode;
};
struct FlutterAppsChangedEvent {
  std::vector<FlutterAppConfig> apps;
};
struct FlutterAppStateEvent {
  QString appId;
  FlutterAppStatus status;
};

// One "event" notification of the runner, built once and never changed.
class RunnerEvent {
public:
  using Kind = std::variant<ServerLogEvent, OperationStartedEvent, OperationCompletedEvent,
                            OperationsDiscardedEvent, FlutterLineEvent, StageChangedEvent,
                            FlutterAppsChangedEvent, FlutterAppStateEvent>;

  template <typename T> RunnerEvent(T kind) : _kind(std::move(kind)) {}

  // None for an unknown kind and for output that was not added to the app's
  // lines; throws `RunnerTypeError` on a strict field of the wrong type.
  static std::optional<RunnerEvent> fromJson(const QJsonObject &params);

  const Kind &kind() const { return _kind; }
  template <typename T> const T *as() const { return std::get_if<T>(&_kind); }

private:
  Kind _kind;
};

// An ISO-8601 date or date-time ("2024-05-01", "2024-05-01T10:00:00.123456Z",
// "...+02:00"); anything else, or a value that is not a string, is now.
RunnerTime parseRunnerTime(const QJsonValue &value);
// The same for text; none when it does not parse.
std::optional<RunnerTime> parseIsoDateTime(QStringView text);

// Removes every CSI sequence (ESC "[" parameters intermediates final byte);
// other escape sequences stay.
QString stripAnsi(const QString &text);

// The text form of a JSON value: a string as it is, 3 as "3", 2.5 as "2.5",
// true as "true", null as "null", arrays and objects as compact JSON.
QString jsonValueText(const QJsonValue &value);

} // namespace tarnwick
