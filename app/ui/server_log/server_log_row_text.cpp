// The rows' text: what each row shows, in which colours, and how many
// lines it takes at a width, before anything is laid out or painted.

#include "app/ui/server_log/server_log_row_text.h"

#include "app/theme/app_theme.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QDateTime>
#include <QFontMetricsF>

namespace tarnwick {
using namespace kest;
using namespace std::chrono;

namespace {

// The level column's tag: the level's name, "warn" for warning.
QString levelTag(RunnerLogLevel level) {
  // "warning" has 7 characters and would push the clock out of its place, since padding to the
  // 5-character column doesn't shorten longer text.
  return level == RunnerLogLevel::warning ? QStringLiteral("warn") : runnerLogLevelName(level);
}

// Trims the end only, so the indentation of a trace's first line survives.
QString rightTrimmed(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace())
    --end;
  return text.left(end);
}

QString toggleText(bool expanded, const QString &trace) {
  // Trimming first keeps a final newline from counting as a line: "a\nb\n" gives 2, not 3.
  const qsizetype lines = trace.trimmed().split(QLatin1Char('\n')).size();
  return QString(expanded ? QChar(0x25BE) : QChar(0x25B8)) + QStringLiteral(" %1-line stack trace").arg(lines);
}

// `start` counts from the beginning of the piece, not of the whole row. Without `weight` the
// format leaves the font's own weight in force.
QTextLayout::FormatRange range(int start, int length, Color color, std::optional<int> weight = {}) {
  QTextLayout::FormatRange r;
  r.start = start;
  r.length = length;
  r.format.setForeground(toQColor(color));
  if (weight)
    r.format.setFontWeight(*weight);
  return r;
}

} // namespace

// The stack trace as the toggle counts and the expanded row shows it.
QString shownLogTrace(const RunnerLogRecord &record) {
  // A missing trace and one of nothing but whitespace both come out empty, which leaves the row
  // without a toggle.
  return record.stackTrace ? rightTrimmed(*record.stackTrace) : QString();
}

const QFont &logMonoFont() {
  static const QFont font = toQFont(logMonoStyle());
  return font;
}
const QFont &logTraceFont() {
  static const QFont font = toQFont(logMonoStyle(std::nullopt, kLogTraceFontSize));
  return font;
}

// Builds the row from top to bottom, as add() takes each piece's start from the length of the text
// so far. Separators are appended to `out.text` directly and so belong to no piece. When
// `row.line` is null, `row.item` must point to an item.
LogRowText describeLogRow(const LogRow &row, const LogPalette &palette, bool expanded) {
  LogRowText out;
  if (row.line) {
    out.add(LogPieceRole::line, *row.line, {range(0, int(row.line->size()), palette.text)});
    return out;
  }
  if (const auto *record = std::get_if<RunnerLogRecord>(row.item)) {
    const QString tag = levelTag(record->level);
    // Tag, space, clock and space make 5 + 1 + 12 + 1 = 19 characters, the same as
    // kLogIndentChars, so the message starts where the row's further lines do.
    QString main = tag.leftJustified(kLogLevelColumn) + QLatin1Char(' ') + formatLogClock(record->time) +
                   QLatin1Char(' ');
    QList<QTextLayout::FormatRange> formats{
        range(0, int(tag.size()), palette.level(record->level), record->level >= RunnerLogLevel::error ? 700 : 500),
        range(kLogLevelColumn + 1, kLogTimeColumn, palette.muted)};
    const Color messageColor = record->source == RunnerLogSource::tarnwick ? palette.muted : palette.text;
    // The range must be made before the message is appended, while the size of `main` is still the
    // message's start; the label below follows the same order.
    formats << range(int(main.size()), int(record->message.size()), messageColor);
    main += record->message;
    if (record->label && !record->label->isEmpty()) {
      const QString label = QStringLiteral("  ") + *record->label;
      formats << range(int(main.size()), int(label.size()), palette.muted);
      main += label;
    }
    out.add(LogPieceRole::main, main, formats);
    if (record->error && !record->error->isEmpty()) {
      // The line break goes between the pieces, so the error's formats can start at 0.
      out.text += QLatin1Char('\n');
      out.add(LogPieceRole::error, *record->error, {range(0, int(record->error->size()), palette.error)});
    }
    const QString trace = shownLogTrace(*record);
    if (!trace.isEmpty()) {
      out.text += QLatin1Char('\n');
      const QString toggle = toggleText(expanded, trace);
      out.add(LogPieceRole::toggle, toggle, {range(0, int(toggle.size()), palette.muted)});
      if (expanded) {
        out.text += QLatin1Char('\n');
        out.add(LogPieceRole::trace, trace, {range(0, int(trace.size()), palette.muted)});
      }
    }
    return out;
  }
  // What is no record has to be an operation; std::get would throw on anything else.
  const auto &operation = std::get<RunnerOperation>(*row.item);
  const Color color = operation.success ? palette.success : palette.error;
  // Set for operations only; it stays empty for records and printed lines.
  out.operationSucceeded = operation.success;
  // The icon is padded to the level column and belongs to no piece. With the space after it the
  // clock starts at 6, and the operation at 19, in line with the records' messages.
  out.text = QString(operation.success ? QChar(0x2713) : QChar(0x2717)).leftJustified(kLogLevelColumn) +
             QLatin1Char(' ');
  out.add(LogPieceRole::clock, formatLogClock(operation.completedAt), {range(0, kLogTimeColumn, palette.muted)});
  out.text += QLatin1Char(' ');
  const QString duration = QStringLiteral(" (") + formatLogDuration(operation.duration) + QLatin1Char(')');
  out.add(LogPieceRole::operation, operation.label + duration,
          {range(0, int(operation.label.size()), color, 600),
           range(int(operation.label.size()), int(duration.size()), palette.muted, 600)});
  return out;
}

// Lines of a wrapped run of `chars` characters: the first line holds
// `first`, every other `rest`.
int logWrappedLines(qsizetype chars, int first, int rest) {
  // An empty run still takes one line.
  if (chars <= first)
    return 1;
  // Rounds the remainder up to whole lines: 100 characters with `first` 40 and `rest` 30 leave 60,
  // so (60 + 29) / 30 = 2 and the result is 3; one more character makes it 4. `rest` must not be
  // zero.
  return 1 + int((chars - first + rest - 1) / rest);
}

int logLineCount(const QString &text, int first, int rest) {
  int lines = 0;
  bool firstLine = true;
  for (const QStringView part : QStringView(text).split(QLatin1Char('\n'))) {
    // Only the text's very first line gets `first`; after a line break even an unwrapped line has
    // `rest`. Empty parts are kept by the split, so a final newline adds a line.
    lines += logWrappedLines(part.size(), firstLine ? first : rest, rest);
    firstLine = false;
  }
  return lines;
}

QString formatLogDuration(milliseconds duration) {
  const qint64 ms = duration.count();
  if (ms < 1000)
    return QStringLiteral("%1ms").arg(ms);
  const qint64 s = ms / 1000;
  if (s < 60)
    return QString::number(double(ms) / 1000.0, 'f', 1) + QLatin1Char('s');
  // Whole seconds only, the rest is cut off: 125999 ms is 125 s and shows as "2m 05s".
  return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString formatLogClock(RunnerTime time) {
  // Rounds down to the millisecond, so the clock doesn't run ahead of the record's time.
  const qint64 ms = floor<milliseconds>(time.time_since_epoch()).count();
  const QTime clock = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time();
  return clock.toString(QStringLiteral("HH:mm:ss.zzz"));
}

TextStyle logMonoStyle(std::optional<Color> color, double size) {
  // Without a colour the style leaves it unset, as the shared fonts need only family and size.
  return TextStyle{.color = color, .fontSize = size, .height = kLogLineHeight, .fontFamily = kMonoFont};
}

double logCharWidth() {
  // Measured at the first call and kept, so a later change of fonts isn't noticed. One character
  // stands for all because the family is monospace.
  static const double width = QFontMetricsF(toQFont(logMonoStyle())).horizontalAdvance(QLatin1Char('M'));
  return width;
}


LogPalette LogPalette::from(const KestColorScheme &scheme) {
  return {.text = scheme.foreground(),
          .muted = scheme.mutedForeground(),
          .border = scheme.border(),
          .debug = scheme.mutedForeground(),
          .info = scheme.primary(),
          .warning = warningColor(scheme),
          .error = scheme.destructive(),
          .success = successColor(scheme),
          .selection = scheme.selection()};
}

Color LogPalette::level(RunnerLogLevel level) const {
  switch (level) {
  case RunnerLogLevel::debug:
    return debug;
  case RunnerLogLevel::info:
    return info;
  case RunnerLogLevel::warning:
    return warning;
  case RunnerLogLevel::error:
  case RunnerLogLevel::fatal:
    return error;
  }
  // Fatal shares the error colour above; only a value outside the enumeration gets here.
  return text;
}

bool serverItemVisible(const ServerLogItem &item, RunnerLogLevel minimum, const QString &query) {
  if (const auto *record = std::get_if<RunnerLogRecord>(&item)) {
    // Relies on the levels being declared from lowest to highest.
    if (record->level < minimum)
      return false;
    if (query.isEmpty())
      return true;
    // Message, label and error are searched, but not the stack trace: a match found only there
    // doesn't list the record.
    return record->message.contains(query, Qt::CaseInsensitive) ||
           (record->label && record->label->contains(query, Qt::CaseInsensitive)) ||
           (record->error && record->error->contains(query, Qt::CaseInsensitive));
  }
  const auto &operation = std::get<RunnerOperation>(item);
  // Operations have no level of their own, so a success counts as info and a failure as error: at
  // a minimum of warning the failed ones stay and the others go.
  if ((operation.success ? RunnerLogLevel::info : RunnerLogLevel::error) < minimum)
    return false;
  return query.isEmpty() || operation.label.contains(query, Qt::CaseInsensitive);
}

} // namespace tarnwick
