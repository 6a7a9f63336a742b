#pragma once

// A terminal's text as assistive technology reads it, and what changed in
// it since the last reading, so new output can be announced as one edit.

#include "standins/terminal/terminal_cell.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick {

class TerminalModel;

// The lines of the scroll-back and the screen (the screen alone while a
// program shows its alternate screen), joined by line feeds. Trailing
// blanks are dropped, and so are the empty rows below both the last text
// and the cursor's line; the cursor's line keeps the blanks before the
// cursor, so a prompt ends where the answer goes.
class TerminalScreenText {
public:
  // One edit: `removed` at `position` of the old text became `inserted`.
  struct Change {
    int position = 0;
    QString removed;
    QString inserted;
    bool operator==(const Change &) const = default;
  };

  // Reads `model` again. Answers the edits that take the previous reading
  // to this one, applied in order: the lines that left the scroll-back's
  // front first, then one edit for the rest. The first reading answers none.
  std::vector<Change> read(const TerminalModel &model);
  bool hasRead() const { return _read; }

  const QString &text() const { return _text; }
  int cursorOffset() const { return _cursor; }
  int lineCount() const { return int(_lines.size()); }

  // Where model positions are in the text, and back; a position past its
  // line's text is its line's end. Lines are the model's (scroll-back first).
  int offsetOf(const TerminalModel &model, TerminalPosition position) const;
  TerminalPosition positionOf(const TerminalModel &model, int offset) const;

private:
  int lineAt(int offset) const;
  // The model's line for line `index` of the text.
  int modelLine(int index) const { return _base + index; }

  bool _read = false;
  bool _alt = false;
  // The model's index of the first line: the scroll-back's length on the
  // alternate screen, else 0.
  int _base = 0;
  // The model's dropped-line count at the reading: lines dropped since
  // have left the front.
  qint64 _dropped = 0;
  // Leading lines that were scroll-back at the reading: they do not change.
  int _stable = 0;
  QStringList _lines;
  QList<int> _starts;
  QString _text;
  int _cursor = 0;
};

} // namespace tarnwick
