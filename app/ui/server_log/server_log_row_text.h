#pragma once

// The rows' text: their font, palette and clock, which items the log lists,
// and what one row shows (gutter, message, error, stack-trace toggle and
// trace, or a finished operation), in pieces the rows lay out.

#include "app/runner/runner_log.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/utils/text_style.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnwick {

// The rows' font: the monospace family at 11.5 (traces 10.5), lines 1.45
// times the size.
inline constexpr double kLogFontSize = 11.5;
inline constexpr double kLogTraceFontSize = 10.5;
inline constexpr double kLogLineHeight = 1.45;

// The rows' monospace style in `color`.
kest::TextStyle logMonoStyle(std::optional<kest::Color> color = std::nullopt, double size = kLogFontSize);
// The width of "M" in the rows' font, measured once per process.
double logCharWidth();
// The local time as "14:30:00.005".
QString formatLogClock(RunnerTime time);
// "250ms", "1.5s", "2m 05s".
QString formatLogDuration(std::chrono::milliseconds duration);

struct LogPalette {
  kest::Color text, muted, border, debug, info, warning, error, success, selection;
  static LogPalette from(const kest::KestColorScheme &scheme);
  kest::Color level(RunnerLogLevel level) const;
};

// Whether the server log lists `item` at the minimum level for the query
// (trimmed and lower-cased; empty filters nothing).
bool serverItemVisible(const ServerLogItem &item, RunnerLogLevel minimum, const QString &query);

// One row: a server item or a printed line, pointing into the list the
// rows were made from.
struct LogRow {
  const ServerLogItem *item = nullptr;
  const QString *line = nullptr;
};

// The gutter: the level's tag in 5 columns, a space, the clock in 12 and a
// space; a row's further lines start after it.
inline constexpr int kLogLevelColumn = 5;
inline constexpr int kLogTimeColumn = 12;
inline constexpr int kLogIndentChars = kLogLevelColumn + 1 + kLogTimeColumn + 1;

// The rows' fonts, made once per process.
const QFont &logMonoFont();
const QFont &logTraceFont();

enum class LogPieceRole { main, error, toggle, trace, clock, operation, line };

struct LogPieceText {
  LogPieceRole role;
  int start = 0;
  QString text;
  QList<QTextLayout::FormatRange> formats;
};

// A row's shown text and the parts it is laid out in; the text between
// parts (the operation's icon) is part of the text but of no layout.
struct LogRowText {
  QString text;
  std::vector<LogPieceText> pieces;
  std::optional<bool> operationSucceeded;

  void add(LogPieceRole role, const QString &piece, QList<QTextLayout::FormatRange> formats) {
    pieces.push_back({role, int(text.size()), piece, std::move(formats)});
    text += piece;
  }
};

// What `row` shows with the palette's colours; a record's trace only when
// `expanded`.
LogRowText describeLogRow(const LogRow &row, const LogPalette &palette, bool expanded);

// The stack trace as the toggle counts and the expanded row shows it.
QString shownLogTrace(const RunnerLogRecord &record);

// Lines of a wrapped run of `chars` characters: the first line holds
// `first`, every other `rest`.
int logWrappedLines(qsizetype chars, int first, int rest);
// Lines of `text`, each of its lines wrapped so.
int logLineCount(const QString &text, int first, int rest);

} // namespace tarnwick
