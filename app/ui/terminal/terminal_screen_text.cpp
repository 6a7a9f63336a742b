/*
 * Keeps a flat copy of the terminal's lines and works out the edits that lead from the last copy
 * to the present one. read() cuts off what the model dropped at the front, keeps the scroll-back
 * it already has, and reads and compares the rest. offsetOf() and positionOf() translate between
 * cells and offsets with the line starts of that reading but the model's present cells, so call
 * read() after the model changes and before using them.
 */
#include "app/ui/terminal/terminal_screen_text.h"

#include "standins/terminal/terminal_model.h"

#include <algorithm>

namespace tarnwick {

namespace {

// What a cell adds to its line's text: a wide character's continuation
// nothing, an empty cell a blank.
qsizetype cellLength(const TerminalCell &cell) {
  if (cell.width == 0)
    return 0;
  return cell.text.isEmpty() ? 1 : cell.text.size();
}

// The text's length before `column` of `cells`.
int charsBefore(const TerminalLine &cells, int column) {
  qsizetype length = 0;
  for (int c = 0; c < column && c < int(cells.size()); ++c)
    length += cellLength(cells[size_t(c)]);
  return int(length);
}

// The part two texts share at their start and at their end, never cutting
// a surrogate pair.
TerminalScreenText::Change difference(int position, const QString &before, const QString &after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && before.at(head) == after.at(head))
    ++head;
  // Two different characters can share their high surrogate. Stepping back one puts the whole pair
  // in the edit instead of its second half.
  if (head > 0 && head < shorter && before.at(head - 1).isHighSurrogate())
    --head;
  qsizetype tail = 0;
  // The tail may not reach into the head, or a repeated character would count twice: from "aa" to
  // "aaa" the head is 2 and the tail 0, so one "a" is inserted at 2.
  while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
    ++tail;
  if (tail > 0 && before.at(before.size() - tail).isLowSurrogate())
    --tail;
  return {position + int(head), before.mid(head, before.size() - head - tail),
          after.mid(head, after.size() - head - tail)};
}

} // namespace

std::vector<TerminalScreenText::Change> TerminalScreenText::read(const TerminalModel &model) {
  std::vector<Change> changes;
  const bool alt = model.altScreenActive();
  const int base = alt ? model.scrollbackLineCount() : 0;
  const qint64 dropped = model.droppedLineCount();
  // Lines that stay as they were: the scroll-back that is still there.
  int keep = 0;
  // After a switch to or from the alternate screen nothing is kept, and the whole text is compared
  // as one edit.
  if (_read && alt == _alt) {
    if (const qint64 gone = alt ? 0 : dropped - _dropped; gone > 0) {
      const int lines = int(std::min<qint64>(gone, _lines.size()));
      // The start of the first line that stays counts the line feed before it. With starts 0, 4, 8
      // and one line gone, 4 characters go and the starts become 0, 4.
      const int length = lines < _lines.size() ? _starts[lines] : int(_text.size());
      changes.push_back({0, _text.left(length), {}});
      _text.remove(0, length);
      _lines.remove(0, lines);
      _starts.remove(0, lines);
      for (int &start : _starts)
        start -= length;
      _stable = std::max(0, _stable - lines);
    }
    keep = std::min({_stable, model.scrollbackLineCount(), int(_lines.size())});
  }

  const TerminalCursor cursor = model.cursor();
  const int cursorLine = cursor.position.line - base;
  QStringList tail;
  int last = cursorLine;
  for (int index = keep; base + index < model.lineCount(); ++index) {
    QString text = model.lineText(base + index);
    if (index == cursorLine) {
      // The cursor's line is padded up to the cursor: "$" with the cursor in column 2 gets one
      // blank, so the caret has an offset of its own there.
      const int before = charsBefore(model.line(base + index), cursor.position.column);
      if (text.size() < before)
        text += QString(before - text.size(), QLatin1Char(' '));
    }
    if (!text.isEmpty())
      last = std::max(last, index);
    tail << text;
  }
  // Every scroll-back line is text, the cursor's too; empty rows below are not.
  last = std::max(last, alt ? -1 : model.scrollbackLineCount() - 1);
  // Both counts are lines of the text: with 5 kept and the last at index 7, three lines of the
  // tail remain.
  tail = tail.mid(0, std::max(0, last + 1 - keep));

  // The compared part begins right after the last kept line, before its line feed, so that feed
  // belongs to the edit when lines are added or removed behind it.
  const int from = keep > 0 ? _starts[keep - 1] + int(_lines[keep - 1].size()) : 0;
  QString after;
  for (qsizetype i = 0; i < tail.size(); ++i) {
    if (keep > 0 || i > 0)
      after += QLatin1Char('\n');
    after += tail[i];
  }
  const QString before = _text.mid(from);
  if (_read && before != after)
    changes.push_back(difference(from, before, after));

  _text.truncate(from);
  _text += after;
  _lines.resize(keep);
  _starts.resize(keep);
  int start = from + (keep > 0 ? 1 : 0);
  for (const QString &line : tail) {
    _lines << line;
    _starts << start;
    start += int(line.size()) + 1;
  }
  _read = true;
  _alt = alt;
  _base = base;
  _dropped = dropped;
  _stable = alt ? 0 : model.scrollbackLineCount();
  // Must come last: offsetOf() uses the lines, starts and base stored just above.
  _cursor = offsetOf(model, cursor.position);
  return changes;
}

int TerminalScreenText::lineAt(int offset) const {
  const auto after = std::upper_bound(_starts.begin(), _starts.end(), offset);
  return std::max(0, int(after - _starts.begin()) - 1);
}

int TerminalScreenText::offsetOf(const TerminalModel &model, TerminalPosition position) const {
  if (_lines.isEmpty())
    return 0;
  const int index = std::clamp(position.line - _base, 0, int(_lines.size()) - 1);
  // A position above or below the text lands at the start of the nearest line; the column counts
  // only when the line itself is in the text.
  const int within = position.line - _base == index ? charsBefore(model.line(modelLine(index)), position.column) : 0;
  return _starts[index] + std::min(within, int(_lines[index].size()));
}

TerminalPosition TerminalScreenText::positionOf(const TerminalModel &model, int offset) const {
  if (_lines.isEmpty())
    return {_base, 0};
  const int index = lineAt(std::clamp(offset, 0, int(_text.size())));
  const TerminalLine cells = model.line(modelLine(index));
  int within = offset - _starts[index];
  int column = 0;
  while (column < int(cells.size()) && within > 0) {
    within -= int(cellLength(cells[size_t(column)]));
    ++column;
  }
  // Steps over a wide character's continuation, so the position names a cell where a character
  // begins, or the line's end.
  while (column < int(cells.size()) && cells[size_t(column)].width == 0)
    ++column;
  return {modelLine(index), column};
}

} // namespace tarnwick
