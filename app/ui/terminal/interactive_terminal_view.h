#pragma once

// A terminal model drawn in the studio's look, taking the user's keys for
// the program behind it. The view holds no terminal state of its own beyond
// where the user scrolled and selected; a new model means a new view.

#include "app/ui/terminal/terminal_screen_text.h"
#include "app/ui/terminal/terminal_theme.h"
#include "kest/src/utils/kest_widget.h"
#include "standins/terminal/terminal_model.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRawFont>
#include <QTimer>

#include <memory>
#include <optional>

class QTextLayout;

namespace tarnwick {

struct InteractiveTerminalOptions {
  // No keys and no paste reach the model; selection and copy still work.
  bool readOnly = false;
  // Takes the keyboard focus when first shown.
  bool autofocus = false;
  // Draws a rounded frame: the theme's medium radius, the scheme's border.
  bool framed = false;
};

// To assistive technology a terminal named "Terminal" whose text is the
// scroll-back and the screen, with the program's cursor as the caret. New
// output is announced as an edit of that text, at most once per
// kAnnounceInterval however fast it comes.
class InteractiveTerminalView : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr double kFontSize = 12;
  static constexpr double kLineHeight = 1.2;
  static constexpr int kPadding = 8;
  static constexpr std::chrono::milliseconds kAnnounceInterval{100};

  explicit InteractiveTerminalView(TerminalModel *terminal, InteractiveTerminalOptions options = {},
                                   QWidget *parent = nullptr);
  ~InteractiveTerminalView() override;

  TerminalModel *terminal() const { return _terminal; }
  bool readOnly() const { return _options.readOnly; }
  void setReadOnly(bool readOnly);

  // "Cascadia Mono" at 12 with its fallbacks.
  static const QFont &terminalFont();
  // The advance of "M" by 1.2 times the font size.
  static QSizeF cellSize();
  // Whole cells of `area` inside the padding, at least the model's least
  // columns (a wide character fits) by 1 row.
  static QSize gridFor(QSize area, QSizeF cell = cellSize());

  // Lines scrolled back from the bottom (0: following the output).
  int scrolledBack() const;
  void scrollBack(int lines);
  bool hasSelection() const;
  QString selectedText() const;
  void copySelection();
  void pasteClipboard();

  // The text as assistive technology last heard of it, first brought up to
  // date (and the change announced).
  const TerminalScreenText &spokenText();
  // A model position's cell, and the position at a point, in the view.
  QRect cellRect(TerminalPosition position) const;
  TerminalPosition positionAt(QPoint point) const;
  // The mouse selection, first place first.
  std::optional<std::pair<TerminalPosition, TerminalPosition>> selectionRange() const;

  QSize sizeHint() const override;

protected:
  void refresh() override;
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  struct Faces;
  // Lines are named by index + the model's dropped count, so output that
  // drops old lines leaves the view and the selection on their text.
  struct Place {
    qint64 line = 0;
    int column = 0;
    auto operator<=>(const Place &) const = default;
  };

  int topIndex() const;
  Place placeAt(QPointF point) const;
  TerminalPosition positionOf(Place place) const;
  bool takesInput() const { return !_options.readOnly && _terminal; }
  bool runShortcut(const QKeyEvent *event);
  void sendToProgram();
  void syncGrid();
  void terminalChanged();
  // Reads the model again and tells listeners what changed.
  void announce();
  void paintLine(QPainter &painter, const TerminalLine &line, double y, qint64 place);

  QPointer<TerminalModel> _terminal;
  InteractiveTerminalOptions _options;
  TerminalTheme _theme;
  kest::Color _border;
  double _radius = 0;
  std::unique_ptr<Faces> _faces;
  // Absent while following the output; else the top line's place.
  std::optional<qint64> _anchorTop;
  std::optional<Place> _selectionStart;
  Place _selectionEnd;
  bool _autofocusDone = false;
  TerminalScreenText _spoken;
  // The model changed since _spoken was read.
  bool _unspoken = true;
  QTimer _announceTimer;
};

} // namespace tarnwick
