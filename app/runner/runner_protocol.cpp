/*
 * Turns the runner's JSON into typed values and gives enum values their names. Texts, numbers and
 * lists of the wrong type fall back to a default, while flags and optional texts throw
 * RunnerTypeError, which passes out through the fromJson() functions. RunnerSnapshot::fromJson()
 * reads a whole state and RunnerEvent::fromJson() a single change, both built on the smaller
 * readers. Times go through parseRunnerTime(), which puts the present moment in place of one it
 * cannot read.
 */
#include "app/runner/runner_protocol.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Does not convert: the number 5 gives the fallback, whereas jsonValueText() would give "5".
QString textOr(const QJsonValue &value, const QString &fallback = QString()) {
  return value.isString() ? value.toString() : fallback;
}

std::optional<qint64> integerOf(const QJsonValue &value) {
  if (!value.isDouble())
    return std::nullopt;
  // A value held as an integer is taken as such, since a double would lose digits above 2^53.
  const QVariant variant = value.toVariant();
  if (variant.typeId() == QMetaType::LongLong)
    return variant.toLongLong();
  const double number = std::trunc(value.toDouble());
  // As a double this rounds up to 2^63, one past the largest qint64. A number below it therefore
  // fits, and the cast at the end stays defined.
  constexpr double top = 9223372036854775807.0;
  if (!(number < top))
    return std::numeric_limits<qint64>::max();
  if (!(number > -top))
    return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(number);
}

// Absent and null both give the fallback; anything else that is no boolean, such as the text
// "true", throws.
bool strictBool(const QJsonObject &json, QLatin1StringView key, bool fallback) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull())
    return fallback;
  if (!value.isBool())
    throw RunnerTypeError(QStringLiteral("\"%1\" is not a boolean").arg(key));
  return value.toBool();
}

// Absent and null both give none; an empty string is kept as a value.
std::optional<QString> strictOptionalText(const QJsonObject &json, QLatin1StringView key) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw RunnerTypeError(QStringLiteral("\"%1\" is not a string").arg(key));
  return value.toString();
}

// The element type follows from what `read` returns. Elements that are no objects are skipped, a
// value that is no array gives an empty list, and an error thrown by `read` ends the whole list.
template <typename Read> auto objectList(const QJsonValue &value, Read read) {
  std::vector<decltype(read(QJsonObject()))> out;
  if (!value.isArray())
    return out;
  const QJsonArray array = value.toArray();
  out.reserve(array.size());
  for (const QJsonValue &element : array)
    if (element.isObject())
      out.push_back(read(element.toObject()));
  return out;
}

// Unlike objectList() this drops no element: [1, null, "a"] gives "1", "null" and "a".
QStringList textList(const QJsonValue &value) {
  QStringList out;
  if (!value.isArray())
    return out;
  const QJsonArray array = value.toArray();
  out.reserve(array.size());
  for (const QJsonValue &element : array)
    out.append(jsonValueText(element));
  return out;
}

// Whole numbers below 1e21 are written out with ".0", so 3 gives "3.0"; others take the shortest
// form that reads back the same, such as "0.25".
QString doubleText(double number) {
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e21)
    return QString::number(number, 'f', 0) + QStringLiteral(".0");
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// A cursor over ISO-8601 text.
class IsoReader {
public:
  explicit IsoReader(QStringView text) : _text(text) {}
  bool atEnd() const { return _at >= _text.size(); }
  // The null character at the end matches none of the characters the parser asks for, so take()
  // needs no end test of its own.
  QChar peek() const { return atEnd() ? QChar() : _text[_at]; }
  bool take(QChar c) {
    if (peek() != c)
      return false;
    ++_at;
    return true;
  }
  bool takeAny(QStringView set) {
    if (atEnd() || !set.contains(peek()))
      return false;
    ++_at;
    return true;
  }
  // Exactly `count` digits, or none read.
  std::optional<int> digits(int count) {
    // The position moves only on success, so a caller can try another width or go on as if the
    // field were absent.
    if (_at + count > _text.size())
      return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const QChar c = _text[_at + i];
      // isDigit() also accepts digits of other scripts, which the second test keeps out.
      if (!c.isDigit() || c.unicode() > '9')
        return std::nullopt;
      value = value * 10 + (c.unicode() - '0');
    }
    _at += count;
    return value;
  }
  // A run of one or more digits; answers the first six as microseconds.
  std::optional<int> fraction() {
    int value = 0;
    int count = 0;
    // Digits past the sixth are read but not counted: "1234567" gives 123456. A short run is
    // filled up below, so "5" gives 500000.
    while (!atEnd() && peek().unicode() >= '0' && peek().unicode() <= '9') {
      if (count < 6)
        value = value * 10 + (peek().unicode() - '0');
      ++count;
      ++_at;
    }
    if (count == 0)
      return std::nullopt;
    for (int i = count; i < 6; ++i)
      value *= 10;
    return value;
  }

private:
  QStringView _text;
  qsizetype _at = 0;
};

} // namespace

RunnerTime runnerNow() {
  return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

// An unknown name or a value that is no string counts as starting.
RunnerStage runnerStageByName(const QJsonValue &value) {
  const QString name = value.toString();
  if (name == QLatin1String("running"))
    return RunnerStage::running;
  if (name == QLatin1String("degraded"))
    return RunnerStage::degraded;
  if (name == QLatin1String("stopping"))
    return RunnerStage::stopping;
  return RunnerStage::starting;
}

// Accepts "warn" as well as "warning"; an unknown name or a value that is no string counts as
// info.
RunnerLogLevel runnerLogLevelByName(const QJsonValue &value) {
  const QString name = value.toString();
  if (name == QLatin1String("debug"))
    return RunnerLogLevel::debug;
  if (name == QLatin1String("warning") || name == QLatin1String("warn"))
    return RunnerLogLevel::warning;
  if (name == QLatin1String("error"))
    return RunnerLogLevel::error;
  if (name == QLatin1String("fatal"))
    return RunnerLogLevel::fatal;
  return RunnerLogLevel::info;
}

// The switch has no default, so a compiler can point out a stage added later; the empty text is
// for values outside the enum.
QString runnerStageName(RunnerStage stage) {
  switch (stage) {
  case RunnerStage::starting:
    return QStringLiteral("starting");
  case RunnerStage::running:
    return QStringLiteral("running");
  case RunnerStage::degraded:
    return QStringLiteral("degraded");
  case RunnerStage::stopping:
    return QStringLiteral("stopping");
  }
  return {};
}

QString runnerLogLevelName(RunnerLogLevel level) {
  switch (level) {
  case RunnerLogLevel::debug:
    return QStringLiteral("debug");
  case RunnerLogLevel::info:
    return QStringLiteral("info");
  case RunnerLogLevel::warning:
    return QStringLiteral("warning");
  case RunnerLogLevel::error:
    return QStringLiteral("error");
  case RunnerLogLevel::fatal:
    return QStringLiteral("fatal");
  }
  return {};
}

// Strings come without quotes, arrays and objects as compact JSON, and both null and an absent
// value as "null".
QString jsonValueText(const QJsonValue &value) {
  switch (value.type()) {
  case QJsonValue::String:
    return value.toString();
  case QJsonValue::Double: {
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
      return QString::number(variant.toLongLong());
    return doubleText(value.toDouble());
  }
  case QJsonValue::Bool:
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  case QJsonValue::Null:
  case QJsonValue::Undefined:
    return QStringLiteral("null");
  case QJsonValue::Array:
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  case QJsonValue::Object:
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

// Reads from left to right and answers UTC, or none for text that does not fit. The dashes and
// colons may be missing and the time may be left out: "20240305T1407" is 14:07 on 5 March 2024 in
// the local zone, and a date alone is local midnight.
std::optional<RunnerTime> parseIsoDateTime(QStringView text) {
  IsoReader in(text);
  // Year: four digits, or a sign and four to six.
  int sign = 1;
  int yearDigits = 4;
  if (in.peek() == u'+' || in.peek() == u'-') {
    sign = in.peek() == u'-' ? -1 : 1;
    in.take(in.peek());
    yearDigits = 6;
  }
  std::optional<int> year;
  // After a sign the widest year is tried first: "+002024" matches six digits, "+2024-01-05" only
  // at four. Without a sign just four are tried.
  for (int count = yearDigits; count >= 4 && !year; --count)
    year = in.digits(count);
  // Six digits reach past what the calendar type holds.
  if (!year || *year > 32767)
    return std::nullopt;
  in.take(u'-');
  const auto month = in.digits(2);
  in.take(u'-');
  const auto day = in.digits(2);
  if (!month || !day)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(sign * *year),
                                         std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  // Refuses dates that do not exist, such as month 13 or 30 February.
  if (!date.ok())
    return std::nullopt;

  int hour = 0, minute = 0, second = 0, micros = 0;
  std::optional<int> offsetMinutes;
  if (in.takeAny(u"T ")) {
    const auto h = in.digits(2);
    if (!h)
      return std::nullopt;
    hour = *h;
    // The colon is remembered because it demands digits after it: "14" is a full hour, "14:" is an
    // error. Seconds and the zone offset follow the same rule.
    const bool minuteColon = in.take(u':');
    if (const auto m = in.digits(2)) {
      minute = *m;
      const bool secondColon = in.take(u':');
      if (const auto s = in.digits(2)) {
        second = *s;
        if (in.takeAny(u".,")) {
          const auto f = in.fraction();
          if (!f)
            return std::nullopt;
          micros = *f;
        }
      } else if (secondColon) {
        return std::nullopt;
      }
    } else if (minuteColon) {
      return std::nullopt;
    }
    in.take(u' ');
    if (in.takeAny(u"Zz")) {
      // Zero means UTC, while an offset left unset means local time.
      offsetMinutes = 0;
    } else if (in.peek() == u'+' || in.peek() == u'-') {
      const int offsetSign = in.peek() == u'-' ? -1 : 1;
      in.take(in.peek());
      const auto oh = in.digits(2);
      if (!oh)
        return std::nullopt;
      int om = 0;
      const bool colon = in.take(u':');
      if (const auto m = in.digits(2))
        om = *m;
      else if (colon)
        return std::nullopt;
      if (*oh > 23 || om > 59)
        return std::nullopt;
      // "-05:30" gives -330, as the sign covers the minutes too.
      offsetMinutes = offsetSign * (*oh * 60 + om);
    }
  }
  // Left-over text is an error, so a zone after a date without a time is refused, and so are hour
  // 24 and second 60.
  if (!in.atEnd() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;

  const auto dayStart = std::chrono::sys_days(date);
  const auto clock = std::chrono::hours(hour) + std::chrono::minutes(minute) +
                     std::chrono::seconds(second) + microseconds(micros);
  // The offset is taken away to reach UTC: 14:00+02:00 becomes 12:00.
  if (offsetMinutes)
    return RunnerTime(dayStart + clock - std::chrono::minutes(*offsetMinutes));

  // No zone: a wall-clock time of the local zone. By day number, as QDate
  // has no year 0.
  constexpr qint64 julianDayOfEpoch = 2440588;
  const QDateTime local(QDate::fromJulianDay(dayStart.time_since_epoch().count() + julianDayOfEpoch),
                        QTime(hour, minute, second));
  if (!local.isValid())
    return std::nullopt;
  // QTime holds no more than milliseconds, so the fraction is added here at full precision.
  return RunnerTime(milliseconds(local.toMSecsSinceEpoch()) + microseconds(micros));
}

// A missing or unreadable time becomes the moment of parsing, so reading the same bad text twice
// gives two different times.
RunnerTime parseRunnerTime(const QJsonValue &value) {
  if (value.isString())
    if (auto parsed = parseIsoDateTime(value.toString()))
      return *parsed;
  return runnerNow();
}

// Removes sequences that begin with ESC and "[", run through parameter and intermediate characters
// and end in a final one: "red" between ESC[31m and ESC[0m comes out as plain "red".
QString stripAnsi(const QString &text) {
  constexpr char16_t escape = 0x1B;
  if (!text.contains(QChar(escape)))
    return text;
  QString out;
  out.reserve(text.size());
  const qsizetype size = text.size();
  qsizetype i = 0;
  while (i < size) {
    const char16_t c = text[i].unicode();
    if (c == escape && i + 1 < size && text[i + 1] == u'[') {
      qsizetype j = i + 2;
      while (j < size && text[j].unicode() >= 0x30 && text[j].unicode() <= 0x3F)
        ++j;
      while (j < size && text[j].unicode() >= 0x20 && text[j].unicode() <= 0x2F)
        ++j;
      // Without a valid final character nothing is skipped: the escape is copied like any other
      // character and the scan goes on right after it.
      if (j < size && text[j].unicode() >= 0x40 && text[j].unicode() <= 0x7E) {
        i = j + 1;
        continue;
      }
    }
    out.append(QChar(c));
    ++i;
  }
  return out;
}

RunnerLogRecord RunnerLogRecord::fromJson(const QJsonObject &json) {
  RunnerLogRecord record;
  QJsonValue label;
  QJsonValue scopeId;
  const QJsonValue scope = json.value(QLatin1StringView("scope"));
  if (scope.isObject()) {
    const QJsonObject scopeObject = scope.toObject();
    label = scopeObject.value(QLatin1StringView("label"));
    scopeId = scopeObject.value(QLatin1StringView("id"));
  } else {
    scopeId = json.value(QLatin1StringView("scopeId"));
  }
  // The scope with the id "root" gets no label, even if it names one.
  if (label.isString() && !label.toString().isEmpty() &&
      !(scopeId.isString() && scopeId.toString() == QLatin1String("root")))
    record.label = label.toString();

  const QJsonValue error = json.value(QLatin1StringView("error"));
  // The error may be of any JSON type and is turned into text. An empty error text is kept, while
  // an empty stack trace below is not.
  if (!error.isUndefined() && !error.isNull())
    record.error = jsonValueText(error);
  const QJsonValue stack = json.value(QLatin1StringView("stackTrace"));
  if (stack.isString() && !stack.toString().isEmpty())
    record.stackTrace = stack.toString();

  QJsonValue time = json.value(QLatin1StringView("time"));
  // The second key is read only when "time" is absent or null; a "time" that cannot be parsed
  // becomes the present moment instead.
  if (time.isUndefined() || time.isNull())
    time = json.value(QLatin1StringView("timestamp"));
  record.time = parseRunnerTime(time);
  record.level = runnerLogLevelByName(json.value(QLatin1StringView("level")));
  record.message = textOr(json.value(QLatin1StringView("message")));
  record.source = RunnerLogSource::runner;
  return record;
}

// Joins message, error and stack trace with line breaks and splits the whole again, so breaks
// inside a part count too: message "a" with error "b\nc" gives three lines. An empty record gives
// one empty line.
QStringList RunnerLogRecord::entryLines() const {
  QString text = message;
  for (const auto &part : {error, stackTrace}) {
    if (!part)
      continue;
    // Keeps an empty message from leaving a blank first line.
    if (!text.isEmpty())
      text.append(u'\n');
    text.append(*part);
  }
  return stripAnsi(text).split(u'\n');
}

// An operation without "success" counts as successful, and one without a duration gets 0 ms.
RunnerOperation RunnerOperation::fromJson(const QJsonObject &json) {
  RunnerOperation operation;
  operation.label = textOr(json.value(QLatin1StringView("label")));
  operation.success = strictBool(json, QLatin1StringView("success"), true);
  operation.duration = milliseconds(integerOf(json.value(QLatin1StringView("durationMs"))).value_or(0));
  operation.completedAt = parseRunnerTime(json.value(QLatin1StringView("completedAt")));
  return operation;
}

// An operation is placed by its end, not its start. std::get would throw if the variant held a
// further type, so a new alternative needs its own branch here.
RunnerTime serverLogItemTime(const ServerLogItem &item) {
  if (const auto *record = std::get_if<RunnerLogRecord>(&item))
    return record->time;
  return std::get<RunnerOperation>(item).completedAt;
}

// A missing id becomes the empty text, and RunnerLog stores operations by id, so those without one
// share a key.
ActiveOperation ActiveOperation::fromJson(const QJsonObject &json) {
  return ActiveOperation{textOr(json.value(QLatin1StringView("id"))),
                         textOr(json.value(QLatin1StringView("label"))),
                         parseRunnerTime(json.value(QLatin1StringView("startedAt")))};
}

FlutterAppConfig FlutterAppConfig::fromJson(const QJsonObject &json) {
  FlutterAppConfig config;
  config.id = textOr(json.value(QLatin1StringView("id")));
  config.name = textOr(json.value(QLatin1StringView("name")));
  // The name falls back to the id, whether it is missing, empty or no string.
  if (config.name.isEmpty())
    config.name = config.id;
  config.autoLaunch = strictBool(json, QLatin1StringView("autoLaunch"), false);
  config.device = strictOptionalText(json, QLatin1StringView("device"));
  return config;
}

const FlutterAppStatus &FlutterAppStatus::notRunning() {
  // Built on first use and kept until the program ends, so callers may hold on to the reference.
  static const FlutterAppStatus status;
  return status;
}

// A flag of the wrong type throws before anything is returned, so a caller never gets a half-read
// snapshot.
RunnerSnapshot RunnerSnapshot::fromJson(const QJsonObject &json) {
  RunnerSnapshot snapshot;
  snapshot.stage = runnerStageByName(json.value(QLatin1StringView("stage")));
  snapshot.exitCode = integerOf(json.value(QLatin1StringView("exitCode")));
  snapshot.canLaunchFlutterApps = strictBool(json, QLatin1StringView("canLaunchFlutterApps"), false);

  const QJsonValue entries = json.value(QLatin1StringView("serverEntries"));
  if (entries.isArray()) {
    for (const QJsonValue &element : entries.toArray()) {
      if (!element.isObject())
        continue;
      const QJsonObject entry = element.toObject();
      const QJsonValue type = entry.value(QLatin1StringView("type"));
      // Logs and operations go into one list in the order sent, which the merge in
      // RunnerLog::serverItems() builds on. Entries of another type are skipped.
      if (type == QLatin1String("log"))
        snapshot.serverEntries.emplace_back(RunnerLogRecord::fromJson(entry));
      else if (type == QLatin1String("operation"))
        snapshot.serverEntries.emplace_back(RunnerOperation::fromJson(entry));
    }
  }
  snapshot.activeOperations =
      objectList(json.value(QLatin1StringView("activeOperations")), ActiveOperation::fromJson);
  snapshot.flutterApps =
      objectList(json.value(QLatin1StringView("flutterApps")), FlutterAppConfig::fromJson);

  const QJsonValue lines = json.value(QLatin1StringView("flutterLines"));
  if (lines.isObject()) {
    // Kept in a variable because both iterators must come from the same object; two calls to
    // toObject() would give two.
    const QJsonObject object = lines.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      snapshot.flutterLines.insert(it.key(), textList(it.value()));
  }
  for (const QString &id : textList(json.value(QLatin1StringView("runningFlutterApps"))))
    snapshot.runningFlutterApps.insert(id);
  for (const QString &id : textList(json.value(QLatin1StringView("launchingFlutterApps"))))
    snapshot.launchingFlutterApps.insert(id);
  const QJsonValue urls = json.value(QLatin1StringView("flutterAppUrls"));
  if (urls.isObject()) {
    const QJsonObject object = urls.toObject();
    // An address that is no string is stored as none instead of failing the snapshot.
    for (auto it = object.begin(); it != object.end(); ++it)
      snapshot.flutterAppUrls.insert(it.key(), it.value().isString()
                                                   ? std::optional<QString>(it.value().toString())
                                                   : std::nullopt);
  }
  return snapshot;
}

MigrationResult MigrationResult::fromJson(const QJsonObject &json) {
  MigrationResult result;
  result.message = textOr(json.value(QLatin1StringView("message")));
  result.isError = strictBool(json, QLatin1StringView("isError"), false);
  result.abortedForWarnings = strictBool(json, QLatin1StringView("abortedForWarnings"), false);
  result.created = strictBool(json, QLatin1StringView("created"), false);
  return result;
}

// Picks the event by its "event" text and answers none for an unknown one. Most kinds read their
// fields straight from the parameters, so a log event's parameters are themselves the record.
std::optional<RunnerEvent> RunnerEvent::fromJson(const QJsonObject &params) {
  const QString kind = params.value(QLatin1StringView("event")).toString();
  const auto appId = [&] { return textOr(params.value(QLatin1StringView("appId"))); };
  if (kind == QLatin1String("log"))
    return RunnerEvent(ServerLogEvent{RunnerLogRecord::fromJson(params)});
  if (kind == QLatin1String("operationStarted"))
    return RunnerEvent(OperationStartedEvent{ActiveOperation::fromJson(params)});
  if (kind == QLatin1String("operationCompleted"))
    return RunnerEvent(OperationCompletedEvent{textOr(params.value(QLatin1StringView("operationId"))),
                                               RunnerOperation::fromJson(params)});
  if (kind == QLatin1String("operationsDiscarded"))
    return RunnerEvent(
        OperationsDiscardedEvent{textList(params.value(QLatin1StringView("operationIds")))});
  // The line is passed on as it came, neither split nor freed of colour codes, unlike the lines of
  // "flutterLog" below.
  if (kind == QLatin1String("flutterLine"))
    return RunnerEvent(
        FlutterLineEvent{appId(), QStringList{textOr(params.value(QLatin1StringView("line")))}});
  if (kind == QLatin1String("flutterLog")) {
    const QJsonValue appended = params.value(QLatin1StringView("appendedToLines"));
    // Only a true boolean lets the record through; any other value gives no event rather than an
    // error, unlike strictBool().
    if (!(appended.isBool() && appended.toBool()))
      return std::nullopt;
    return RunnerEvent(FlutterLineEvent{appId(), RunnerLogRecord::fromJson(params).entryLines()});
  }
  if (kind == QLatin1String("stage"))
    return RunnerEvent(StageChangedEvent{runnerStageByName(params.value(QLatin1StringView("stage"))),
                                         integerOf(params.value(QLatin1StringView("exitCode")))});
  if (kind == QLatin1String("flutterApps"))
    return RunnerEvent(FlutterAppsChangedEvent{
        objectList(params.value(QLatin1StringView("apps")), FlutterAppConfig::fromJson)});
  if (kind == QLatin1String("flutterAppState")) {
    FlutterAppStatus status;
    status.running = strictBool(params, QLatin1StringView("running"), false);
    status.launching = strictBool(params, QLatin1StringView("launching"), false);
    // None here does not always clear the address: RunnerLog::applyEvent() keeps the earlier one
    // while the app runs.
    status.url = strictOptionalText(params, QLatin1StringView("url"));
    status.launchStage = strictOptionalText(params, QLatin1StringView("launchStage"));
    return RunnerEvent(FlutterAppStateEvent{appId(), std::move(status)});
  }
  return std::nullopt;
}

} // namespace tarnwick
