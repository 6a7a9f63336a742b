#pragma once

// The terminal model behind the interactive terminal: a VT100-family screen
// over libvterm, with a compact scroll-back and the callbacks the terminal
// view and the pseudo-terminal need. Sequences that reach outside the
// terminal (clipboard writes, title changes, the bell) are ignored.

#include "standins/terminal/scrollback.h"
#include "standins/terminal/terminal_cell.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

namespace tarnwick {

class TerminalModel : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxExtent = 1000;
  // The least width a wide character fits in.
  static constexpr int kMinColumns = 2;

  explicit TerminalModel(int scrollbackLines = 10000, QObject *parent = nullptr);
  ~TerminalModel() override;

  // Program output, as text or as UTF-8 bytes. Each unpaired surrogate and
  // each ill-formed part of the bytes shows as U+FFFD; a UTF-8 sequence split
  // between writes is one character. Emits changed() once per non-empty write.
  void write(QStringView text);
  void writeUtf8(const QByteArray &bytes);

  int columns() const { return _columns; }
  int rows() const { return _rows; }
  // Columns are clamped to kMinColumns..kMaxExtent, rows to 1..kMaxExtent.
  // The resize callback fires only when columns or rows changed.
  void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

  // Scroll-back lines, then the screen's rows.
  int lineCount() const;
  int scrollbackLineCount() const { return int(_scrollback.size()); }
  // Lines that left the scroll-back's front (or scrolled off without one)
  // since the start. Index + droppedLineCount() names a line for good, so a
  // scrolled-back view or a selection stays on its text.
  qint64 droppedLineCount() const { return qint64(_scrollback.droppedCount()); }
  TerminalLine line(int index) const;
  QString lineText(int index) const;
  // Where the cursor is and whether the program shows it (DECTCEM).
  TerminalCursor cursor() const;
  bool altScreenActive() const;

  // Input: what the user types or pastes, reported through the output
  // callback as the bytes the program reads.
  void keyPress(int key, Qt::KeyboardModifiers modifiers, const QString &text);
  void paste(const QString &text);

  // Text between two places (inclusive start, exclusive end column), lines
  // joined by line feeds, trailing blanks of each line dropped.
  QString selectedText(TerminalPosition from, TerminalPosition to) const;

  std::function<void(const QByteArray &bytes)> onOutput;
  std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)> onResize;

signals:
  void changed();

private:
  struct Impl;
  friend struct Impl;
  void emitOutput(const char *bytes, size_t length);

  std::unique_ptr<Impl> _impl;
  Scrollback _scrollback;
  int _columns = 80;
  int _rows = 24;
};

} // namespace tarnwick
