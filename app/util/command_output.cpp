/*
 * Turns captured tool output into display lines and cuts an excerpt from such lines for failure
 * messages. Escapes are removed before CRLF is unified, so an escape between the two characters
 * cannot hide a line ending; what carriage returns remain are then treated as redraws within a
 * line. The excerpt search does no cleaning of its own.
 */
#include "app/util/command_output.h"

namespace tarnwick {

const QRegularExpression &ansiEscapePattern() {
  static const QRegularExpression pattern(QStringLiteral("\\x1B\\[[0-9;]*[A-Za-z]"));
  return pattern;
}

namespace {

QString trimEnd(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace())
    --end;
  return text.left(end);
}

} // namespace

QStringList commandOutputLines(const QString &output) {
  QString text = output;
  text.remove(ansiEscapePattern());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

  QStringList lines;
  for (const QString &piece : text.split(QLatin1Char('\n'))) {
    QString visible;
    const QStringList segments = piece.split(QLatin1Char('\r'));
    // Searching from the right makes "10%\r50%\r" yield "50%": the empty segment after the last
    // return is passed over.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
      if (!it->trimmed().isEmpty()) {
        visible = *it;
        break;
      }
    }
    visible = trimEnd(visible);
    if (visible.isEmpty() && (lines.isEmpty() || lines.back().isEmpty()))
      continue;
    lines << visible;
  }
  while (!lines.isEmpty() && lines.back().isEmpty())
    lines.removeLast();
  return lines;
}

QString failureExcerpt(const QStringList &lines) {
  static const QRegularExpression marker(QStringLiteral("\\b(?:error|fatal)\\b:"),
                                         QRegularExpression::CaseInsensitiveOption);
  qsizetype start = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (marker.match(lines[i]).hasMatch()) {
      // A marker at index 1 gives max(0, -1), so the excerpt starts at the first line.
      start = qMax<qsizetype>(0, i - 2);
      break;
    }
  }
  if (start < 0)
    start = qMax<qsizetype>(0, lines.size() - 20);
  return lines.mid(start).join(QLatin1Char('\n'));
}

} // namespace tarnwick
