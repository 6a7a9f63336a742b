/*
 * Shows a TerminalModel as a grid of equal cells and turns keys, input-method text, pastes and
 * mouse drags into calls on it. The model's changed signal repaints the view and starts a timer,
 * at whose end assistive technology is told the differences. Scroll anchor and selection are
 * stored as line numbers that include the model's dropped lines: droppedLineCount() is added on
 * storing and subtracted on use, so both stay with their text while old scrollback goes away.
 * Painting runs row by row through paintLine(), which draws runs of equal attributes with the
 * glyph tables in Faces.
 */
#include "app/ui/terminal/interactive_terminal_view.h"

#include "app/theme/app_theme.h"
#include "app/ui/terminal/terminal_accessible_p.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Faint text's ink: this share of the way from its background to its colour.
constexpr double kFaintInk = 0.5;

// The shortcut map: copy and the two pastes, repeats included.
enum class Shortcut { none, copy, paste };

// The modifiers must match exactly, so Ctrl+Alt+V is no paste; bits outside the mask, such as the
// keypad's, do not count. Plain Ctrl+C is left out because the program needs it as its interrupt
// key.
Shortcut shortcutOf(const QKeyEvent *event) {
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  if (event->key() == Qt::Key_C && ctrlShift)
    return Shortcut::copy;
  if (event->key() == Qt::Key_V && (ctrlShift || mods == Qt::ControlModifier))
    return Shortcut::paste;
  return Shortcut::none;
}

// Escape alone is left to the widgets around the terminal; with a modifier held it goes to the
// program.
bool isPlainEscape(const QKeyEvent *event) {
  return event->key() == Qt::Key_Escape &&
         !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Pressing one of these alone is neither claimed from the window's shortcuts nor sent to the
// program.
bool isModifierKey(int key) {
  switch (key) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_AltGr:
  case Qt::Key_Meta:
  case Qt::Key_CapsLock:
  case Qt::Key_NumLock:
  case Qt::Key_Super_L:
  case Qt::Key_Super_R:
    return true;
  default:
    return false;
  }
}

} // namespace

// The four faces of the font, each with its glyph indices looked up once
// per character; characters the mono font lacks are laid out (with Qt's
// fallbacks) once and kept.
struct InteractiveTerminalView::Faces {
  // Glyph indexes mean something only within the font they came from, so each face keeps its own
  // table beside its raw font.
  struct Face {
    QFont font;
    QRawFont raw;
    QHash<char32_t, quint32> glyphs; // 0: the face lacks it
  };
  Face faces[4];
  QHash<QString, std::shared_ptr<QTextLayout>> fallbacks;
  double ascent = 0;
  double descent = 0;

  Faces() {
    // The index is made of bits, 1 for bold and 2 for italic, and face() builds it the same way:
    // bold italic is 3.
    for (int i = 0; i < 4; ++i) {
      QFont font = terminalFont();
      font.setBold(i & 1);
      font.setItalic(i & 2);
      faces[i].font = font;
      faces[i].raw = QRawFont::fromFont(font);
    }
    // All four faces use the regular one's metrics, so a change of style within a line does not
    // move the baseline.
    const QFontMetricsF metrics(faces[0].font);
    ascent = metrics.ascent();
    descent = metrics.descent();
  }

  Face &face(const TerminalAttributes &a) { return faces[(a.bold ? 1 : 0) | (a.italic ? 2 : 0)]; }

  // Gives the glyph to draw, or 0 when the text has to go through fallback(). Only a single code
  // point can have one: a letter followed by a combining mark is two units without a high
  // surrogate, so it gives 0.
  quint32 glyph(Face &face, const QString &text) {
    const char32_t cp = text.size() == 1 ? char32_t(text.at(0).unicode())
                        : text.size() == 2 && text.at(0).isHighSurrogate()
                            ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                            : 0;
    if (cp == 0)
      return 0;
    auto it = face.glyphs.constFind(cp);
    if (it != face.glyphs.constEnd())
      return *it;
    quint32 index = 0;
    if (face.raw.isValid() && face.raw.supportsCharacter(uint(cp))) {
      const QList<quint32> indexes = face.raw.glyphIndexesForString(text);
      if (indexes.size() == 1)
        index = indexes.front();
    }
    // A failed lookup is kept too, as 0, so a character the face lacks is not searched for again
    // at each paint.
    face.glyphs.insert(cp, index);
    return index;
  }

  QTextLayout &fallback(const Face &face, const QString &text, bool bold, bool italic) {
    // The digit keeps the faces apart: "x" in bold italic has the key "x3", in regular "x0".
    const QString key = text + QChar(u'0' + (bold ? 1 : 0) + (italic ? 2 : 0));
    auto it = fallbacks.find(key);
    if (it == fallbacks.end()) {
      // Emptying the whole cache bounds its memory. It also ends the layouts handed out before, so
      // a caller must be done with one reference before asking for the next.
      if (fallbacks.size() > 4096)
        fallbacks.clear();
      auto layout = std::make_shared<QTextLayout>(text, face.font);
      layout->beginLayout();
      layout->createLine();
      layout->endLayout();
      it = fallbacks.insert(key, std::move(layout));
    }
    return **it;
  }
};

InteractiveTerminalView::InteractiveTerminalView(TerminalModel *terminal, InteractiveTerminalOptions options,
                                                 QWidget *parent)
    : KestWidget(parent), _terminal(terminal), _options(options), _faces(std::make_unique<Faces>()) {
  TerminalAccessible::install();
  setAccessibleName(QStringLiteral("Terminal"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // A framed view has rounded corners it does not fill, so Qt must still paint what lies behind
  // them.
  setAttribute(Qt::WA_OpaquePaintEvent, !options.framed);
  setCursor(Qt::IBeamCursor);
  kest::KestFocusScope::setKeepsTabKeys(this, takesInput());
  _announceTimer.setSingleShot(true);
  _announceTimer.setInterval(kAnnounceInterval);
  connect(&_announceTimer, &QTimer::timeout, this, &InteractiveTerminalView::announce);
  kest::KestFocusScope::setAutofocus(this, options.autofocus);
  if (_terminal) {
    connect(_terminal, &TerminalModel::changed, this, &InteractiveTerminalView::terminalChanged);
    // What the model holds now is the text the view starts with; every
    // change from here on is told, the first one too.
    _spoken.read(*_terminal);
    _unspoken = false;
  }
  refresh();
}

InteractiveTerminalView::~InteractiveTerminalView() = default;

// The Tab setting depends on takesInput(), so it is set again after the option changes, not
// before.
void InteractiveTerminalView::setReadOnly(bool readOnly) {
  if (_options.readOnly == readOnly)
    return;
  _options.readOnly = readOnly;
  kest::KestFocusScope::setKeepsTabKeys(this, takesInput());
  update();
}

// Built at the first call and shared by all views. Kerning is off because it would pull letter
// pairs away from their cells.
const QFont &InteractiveTerminalView::terminalFont() {
  static const QFont font = [] {
    kest::TextStyle style;
    style.fontFamily = kMonoFont;
    style.fontSize = kFontSize;
    style.fontFamilyFallback = QStringList{
        QStringLiteral("Menlo"),
        QStringLiteral("Monaco"),
        QStringLiteral("Consolas"),
        QStringLiteral("Liberation Mono"),
        QStringLiteral("Courier New"),
        QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("Noto Sans Mono CJK TC"),
        QStringLiteral("Noto Sans Mono CJK KR"),
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("Noto Sans Mono CJK HK"),
        QStringLiteral("Noto Color Emoji"),
        QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("monospace"),
        QStringLiteral("sans-serif"),
    };
    QFont f = kest::toQFont(style);
    f.setKerning(false);
    return f;
  }();
  return font;
}

// The advance of one "M" is the width of every column, so painting and hit testing both work by
// multiplying or dividing with this one size.
QSizeF InteractiveTerminalView::cellSize() {
  static const double width = QFontMetricsF(terminalFont()).horizontalAdvance(QLatin1Char('M'));
  return {width, kLineHeight * kFontSize};
}

// Whole cells that fit inside the padding: 500 pixels with cells 8.4 wide is 59.5, so 59 columns.
// An area smaller than its padding gives negative sizes, which the lower limits turn into
// kMinColumns by one row.
QSize InteractiveTerminalView::gridFor(QSize area, QSizeF cell) {
  const double w = area.width() - 2 * kPadding;
  const double h = area.height() - 2 * kPadding;
  // A hair of tolerance, so an area made of whole cells is not one short.
  const int columns = cell.width() > 0 ? int(std::floor(w / cell.width() + 1e-6)) : 1;
  const int rows = cell.height() > 0 ? int(std::floor(h / cell.height() + 1e-6)) : 1;
  return {std::max(TerminalModel::kMinColumns, columns), std::max(1, rows)};
}

// Rounded up, so that gridFor() finds room for the full 80 columns and 24 rows at this size.
QSize InteractiveTerminalView::sizeHint() const {
  const QSizeF cell = cellSize();
  return {kest::ceilPixels(80 * cell.width()) + 2 * kPadding, kest::ceilPixels(24 * cell.height()) + 2 * kPadding};
}

void InteractiveTerminalView::refresh() {
  const kest::KestThemeData::Ptr data = kest::KestTheme::forWidget(this);
  if (!data)
    return;
  _theme = terminalTheme(*data->colorScheme(), data->brightness());
  _border = data->colorScheme()->border();
  _radius = data->radii().md.resolve(kest::TextDirection::ltr).topLeft.x;
  update();
}

// Scrolling and places ------------------------------------------------------

int InteractiveTerminalView::topIndex() const {
  if (!_terminal)
    return 0;
  // The live screen follows the scrollback, so the scrollback's length is the index of the
  // screen's first line. Without an anchor, or on the alternate screen, the view stays there.
  const int bottom = _terminal->scrollbackLineCount();
  if (!_anchorTop || _terminal->altScreenActive())
    return bottom;
  // An anchor of 500 with 120 lines dropped is index 380. Once the anchored line itself is
  // dropped, the view rests on the oldest line left.
  return int(std::clamp<qint64>(*_anchorTop - _terminal->droppedLineCount(), 0, bottom));
}

int InteractiveTerminalView::scrolledBack() const {
  return _terminal ? _terminal->scrollbackLineCount() - topIndex() : 0;
}

// Positive counts go towards older lines, negative ones towards the live screen.
void InteractiveTerminalView::scrollBack(int lines) {
  if (!_terminal || _terminal->altScreenActive())
    return;
  const int bottom = _terminal->scrollbackLineCount();
  const int top = std::clamp(topIndex() - lines, 0, bottom);
  // At the bottom the anchor is removed rather than set: an anchor there would hold the view on
  // that line while new output moves on below it.
  if (top == bottom)
    _anchorTop.reset();
  else
    _anchorTop = top + _terminal->droppedLineCount();
  update();
}

InteractiveTerminalView::Place InteractiveTerminalView::placeAt(QPointF point) const {
  if (!_terminal)
    return {};
  const QSizeF cell = cellSize();
  // Clamped, so a drag that leaves the view still selects up to its nearest row. The column may
  // equal columns(), the edge behind the last cell, without which that cell could not be selected.
  const int row = std::clamp(int(std::floor((point.y() - kPadding) / cell.height())), 0, _terminal->rows() - 1);
  // Between cells: a drag from a cell's left half takes it.
  const int column = std::clamp(int(std::lround((point.x() - kPadding) / cell.width())), 0, _terminal->columns());
  return {topIndex() + row + _terminal->droppedLineCount(), column};
}

TerminalPosition InteractiveTerminalView::positionOf(Place place) const {
  const qint64 index = place.line - (_terminal ? _terminal->droppedLineCount() : 0);
  // The selected line has been dropped, so the place moves to the start of the oldest line; the
  // rest of the selection stays usable.
  if (index < 0)
    return {0, 0};
  return {int(std::min<qint64>(index, INT_MAX)), place.column};
}

// A click without a drag sets both ends to one place, which counts as no selection.
bool InteractiveTerminalView::hasSelection() const { return _selectionStart && *_selectionStart != _selectionEnd; }

QString InteractiveTerminalView::selectedText() const {
  if (!_terminal || !hasSelection())
    return {};
  return _terminal->selectedText(positionOf(*_selectionStart), positionOf(_selectionEnd));
}

void InteractiveTerminalView::copySelection() {
  if (hasSelection())
    QApplication::clipboard()->setText(selectedText());
}

void InteractiveTerminalView::pasteClipboard() {
  if (!takesInput())
    return;
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty())
    return;
  _terminal->paste(text);
  sendToProgram();
}

// Sends nothing itself: callers have already handed their input to the model. It brings a view
// that was scrolled back to the live screen, where the input shows.
void InteractiveTerminalView::sendToProgram() {
  if (_anchorTop) {
    _anchorTop.reset();
    update();
  }
}

void InteractiveTerminalView::syncGrid() {
  // A hidden view may hear of a size no layout gave it (a grab of the
  // window sends a new child its default one): the model, which does not
  // rewrap, would cut its lines to that grid. It takes the grid when shown.
  if (!_terminal || !isVisible())
    return;
  // The model is resized only when the count of cells changes, not for each pixel of a window
  // drag. The pixel size it gets leaves out the padding.
  const QSize grid = gridFor(size());
  if (grid.width() != _terminal->columns() || grid.height() != _terminal->rows())
    _terminal->resize(grid.width(), grid.height(), std::max(0, width() - 2 * kPadding),
                      std::max(0, height() - 2 * kPadding));
}

// Assistive technology ------------------------------------------------------

void InteractiveTerminalView::terminalChanged() {
  update();
  // Marks _spoken as behind the model until the next announce().
  _unspoken = true;
  // Not restarted by later output: a flood is told every interval.
  if (!_announceTimer.isActive())
    _announceTimer.start();
}

// Pending changes are announced before the text is handed out, so a reader is not given text whose
// change events are still to come.
const TerminalScreenText &InteractiveTerminalView::spokenText() {
  if (_unspoken)
    announce();
  return _spoken;
}

void InteractiveTerminalView::announce() {
  // spokenText() can call this ahead of the timer, whose later shot would then have nothing new to
  // tell.
  _announceTimer.stop();
  if (!_terminal)
    return;
  _unspoken = false;
  // Both are taken before read(), which replaces the stored text and cursor with the model's
  // present ones.
  const bool heard = _spoken.hasRead();
  const int cursor = _spoken.cursorOffset();
  const std::vector<TerminalScreenText::Change> changes = _spoken.read(*_terminal);
  for (const TerminalScreenText::Change &change : changes) {
    auto send = [&](QAccessibleTextCursorEvent &&event) {
      event.setCursorPosition(_spoken.cursorOffset());
      QAccessible::updateAccessibility(&event);
    };
    // One empty side makes a plain insertion or removal; with text on both sides it is told as a
    // replacement.
    if (change.removed.isEmpty())
      send(QAccessibleTextInsertEvent(this, change.position, change.inserted));
    else if (change.inserted.isEmpty())
      send(QAccessibleTextRemoveEvent(this, change.position, change.removed));
    else
      send(QAccessibleTextUpdateEvent(this, change.position, change.removed, change.inserted));
  }
  // A cursor that moved without any text change gets its own event; otherwise the change events
  // have carried the new position already. Nothing is told if no text had been read before.
  if (heard && changes.empty() && cursor != _spoken.cursorOffset()) {
    QAccessibleTextCursorEvent moved(this, _spoken.cursorOffset());
    QAccessible::updateAccessibility(&moved);
  }
}

// Relative to the lines now shown: a position above the top line gives a rectangle with a negative
// row, outside the view.
QRect InteractiveTerminalView::cellRect(TerminalPosition position) const {
  const QSizeF cell = cellSize();
  const qint64 row = position.line - topIndex();
  return QRectF(kPadding + position.column * cell.width(), kPadding + double(row) * cell.height(), cell.width(),
                cell.height())
      .toRect();
}

TerminalPosition InteractiveTerminalView::positionAt(QPoint point) const {
  if (!_terminal)
    return {};
  // The cell under the point, not the nearer edge a drag takes.
  const QSizeF cell = cellSize();
  // With cells 8 wide, a point 5 pixels into the first one is column 0 here, while placeAt()
  // rounds it to edge 1. The result is a plain index into the model's lines, without the dropped
  // ones.
  const int row = std::clamp(int(std::floor((point.y() - kPadding) / cell.height())), 0, _terminal->rows() - 1);
  const int column =
      std::clamp(int(std::floor((point.x() - kPadding) / cell.width())), 0, _terminal->columns() - 1);
  return {topIndex() + row, column};
}

// A drag upwards leaves the end before the start, so the two are put in order here.
std::optional<std::pair<TerminalPosition, TerminalPosition>> InteractiveTerminalView::selectionRange() const {
  if (!hasSelection())
    return std::nullopt;
  const TerminalPosition a = positionOf(*_selectionStart), b = positionOf(_selectionEnd);
  return std::pair(std::min(a, b), std::max(a, b));
}

// Events --------------------------------------------------------------------

bool InteractiveTerminalView::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::ShortcutOverride: {
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys meant for the program are no window shortcuts; Escape goes on.
    if (shortcutOf(key) != Shortcut::none || (takesInput() && !isPlainEscape(key) && !isModifierKey(key->key()))) {
      // Accepting the override makes Qt deliver the key as an ordinary press instead of running a
      // window shortcut bound to it.
      key->accept();
      return true;
    }
    break;
  }
  case QEvent::KeyPress: {
    // Qt moves the focus on Tab before keyPressEvent; the program gets it.
    auto *key = static_cast<QKeyEvent *>(event);
    // In a view that takes no input, Tab goes on to the base class and moves the focus as usual.
    if (takesInput() && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      keyPressEvent(key);
      return true;
    }
    break;
  }
  default:
    break;
  }
  return KestWidget::event(event);
}

// A shortcut counts as handled even when there is nothing to copy or paste, so its key does not
// reach the program.
bool InteractiveTerminalView::runShortcut(const QKeyEvent *event) {
  switch (shortcutOf(event)) {
  case Shortcut::copy:
    copySelection();
    return true;
  case Shortcut::paste:
    pasteClipboard();
    return true;
  case Shortcut::none:
    break;
  }
  return false;
}

void InteractiveTerminalView::keyPressEvent(QKeyEvent *event) {
  if (runShortcut(event)) {
    event->accept();
    return;
  }
  // Ignored keys travel on to the parent widget, which is how Escape can still close something
  // around the terminal.
  if (isPlainEscape(event) || !takesInput() || isModifierKey(event->key())) {
    event->ignore();
    return;
  }
  _terminal->keyPress(event->key(), event->modifiers(), event->text());
  sendToProgram();
  event->accept();
}

// Only committed text is sent, as a press with key 0; text still being composed is not.
void InteractiveTerminalView::inputMethodEvent(QInputMethodEvent *event) {
  if (takesInput() && !event->commitString().isEmpty()) {
    _terminal->keyPress(0, Qt::NoModifier, event->commitString());
    sendToProgram();
  }
  event->accept();
}

QVariant InteractiveTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
  // Lets the input method place its window beside the terminal's cursor.
  if (query == Qt::ImCursorRectangle && _terminal) {
    return cellRect(_terminal->cursor().position);
  }
  if (query == Qt::ImEnabled)
    return takesInput();
  return KestWidget::inputMethodQuery(query);
}

void InteractiveTerminalView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    KestWidget::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const Place place = placeAt(event->position());
  // Shift keeps the old start and moves the end. Any other press starts an empty selection here,
  // which also clears the previous one.
  if ((event->modifiers() & Qt::ShiftModifier) && _selectionStart) {
    _selectionEnd = place;
  } else {
    _selectionStart = place;
    _selectionEnd = place;
  }
  update();
  event->accept();
}

void InteractiveTerminalView::mouseMoveEvent(QMouseEvent *event) {
  if (!(event->buttons() & Qt::LeftButton) || !_selectionStart) {
    KestWidget::mouseMoveEvent(event);
    return;
  }
  _selectionEnd = placeAt(event->position());
  update();
  event->accept();
}

void InteractiveTerminalView::wheelEvent(QWheelEvent *event) {
  // The alternate screen is not scrolled back by this view, so the wheel is left to the parent.
  if (!_terminal || _terminal->altScreenActive()) {
    event->ignore();
    return;
  }
  // Three lines a notch; a touchpad's pixel steps go by cell height.
  int lines = 0;
  if (!event->pixelDelta().isNull())
    lines = int(std::lround(event->pixelDelta().y() / cellSize().height()));
  else
    lines = event->angleDelta().y() * 3 / 120;
  if (lines != 0)
    scrollBack(lines);
  event->accept();
}

void InteractiveTerminalView::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  syncGrid();
}

void InteractiveTerminalView::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  // Sizes that arrived while the view was hidden were passed over by syncGrid(), so the grid is
  // settled now.
  syncGrid();
  // Only the first show takes the focus; showing the view again later leaves it where it is.
  if (_options.autofocus && !_autofocusDone) {
    _autofocusDone = true;
    // After the show: a route that shows its page focuses its host next.
    QTimer::singleShot(0, this, [this] {
      // The view may have been hidden again before this deferred call runs.
      if (isVisible())
        setFocus(Qt::OtherFocusReason);
    });
  }
}

// The cursor is drawn only with focus, so gaining or losing it needs a repaint.
void InteractiveTerminalView::focusInEvent(QFocusEvent *event) {
  KestWidget::focusInEvent(event);
  update();
}

void InteractiveTerminalView::focusOutEvent(QFocusEvent *event) {
  KestWidget::focusOutEvent(event);
  update();
}

// Painting ------------------------------------------------------------------

void InteractiveTerminalView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF area = rect();
  const QColor background = kest::toQColor(_theme.background);
  if (_options.framed) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(area, _radius, _radius);
  } else {
    painter.fillRect(area, background);
  }
  if (_terminal) {
    // Cell widths are fractions of a pixel; with antialiasing, neighbouring background fills would
    // show faint seams.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(area.adjusted(kPadding, kPadding, -kPadding, -kPadding).toAlignedRect());
    const int top = topIndex();
    const int rows = _terminal->rows();
    const double cellHeight = cellSize().height();
    const qint64 dropped = _terminal->droppedLineCount();
    for (int row = 0; row < rows; ++row) {
      const double y = kPadding + row * cellHeight;
      if (y > height())
        break;
      const int index = top + row;
      // The line number includes the dropped lines, the same counting as the selection's, so
      // paintLine() can compare the two directly.
      paintLine(painter, _terminal->line(index), y, index + dropped);
    }
    painter.setClipping(false);
  }
  if (_options.framed) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kest::toQColor(_border), 1));
    // Half a pixel inwards puts the one pixel pen fully inside the widget, where its outer half
    // would otherwise be cut off. The radius shrinks by the same amount.
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, _radius - 0.5),
                            std::max(0.0, _radius - 0.5));
  }
}

void InteractiveTerminalView::paintLine(QPainter &painter, const TerminalLine &line, double y, qint64 place) {
  const QSizeF cell = cellSize();
  // Centres the text's height in the row: with a cell 20 high, ascent 12 and descent 4, the
  // baseline is 2 + 12 = 14 below y.
  const double baseline = y + (cell.height() - (_faces->ascent + _faces->descent)) / 2 + _faces->ascent;
  const int count = int(line.size());

  // A read-only view's program has ended or takes no input: no cursor.
  int cursorColumn = -1;
  if (hasFocus() && takesInput()) {
    const TerminalCursor cursor = _terminal->cursor();
    if (cursor.visible && cursor.position.line + _terminal->droppedLineCount() == place)
      cursorColumn = cursor.position.column;
  }

  QList<quint32> glyphs;
  QList<QPointF> positions;
  int column = 0;
  while (column < count) {
    // A run: equal attributes, the cursor's cell on its own.
    const TerminalAttributes &attributes = line[size_t(column)].attributes;
    const bool cursorRun = column == cursorColumn;
    int end = column + 1;
    if (!cursorRun)
      while (end < count && end != cursorColumn && line[size_t(end)].attributes == attributes)
        ++end;
    // On a wide character the cursor's run also takes the second cell, so the block covers the
    // whole character.
    if (cursorRun && line[size_t(column)].width == 2 && end < count)
      ++end;

    kest::Color fg = _theme.resolve(attributes.foreground, true);
    kest::Color bg = _theme.resolve(attributes.background, false);
    const bool ownBackground = attributes.background.kind != TerminalColor::Kind::defaultColor;
    // Theme defaults are resolved before the swap, so reversed text without colours of its own
    // still gets the theme's two colours exchanged.
    if (attributes.reverse)
      std::swap(fg, bg);
    // After the swap, so faint text fades towards the background it really stands on.
    if (attributes.faint)
      fg = kest::Color::lerp(bg, fg, kFaintInk);
    // Last of the colour steps, so the cursor looks the same whatever the cell's attributes are.
    if (cursorRun) {
      bg = _theme.cursor;
      fg = _theme.background;
    }
    const double x0 = kPadding + column * cell.width();
    const double x1 = kPadding + end * cell.width();
    // A default background needs no fill, as paintEvent() has already painted it.
    if (ownBackground || attributes.reverse || cursorRun)
      painter.fillRect(QRectF(x0, y, x1 - x0, cell.height()), kest::toQColor(bg));

    const QColor ink = kest::toQColor(fg);
    Faces::Face &face = _faces->face(attributes);
    glyphs.clear();
    positions.clear();
    for (int c = column; c < end; ++c) {
      const TerminalCell &cellAt = line[size_t(c)];
      // Nothing to draw in such a cell, though the run's background, underline and strike still
      // cover it.
      if (cellAt.width == 0 || cellAt.text.isEmpty() || cellAt.text == QLatin1String(" "))
        continue;
      const double x = kPadding + c * cell.width();
      if (const quint32 glyph = _faces->glyph(face, cellAt.text)) {
        glyphs.append(glyph);
        // Each glyph is placed by its column, not by the advance of the one before, so columns
        // line up across rows and faces.
        positions.append(QPointF(x, baseline));
        continue;
      }
      QTextLayout &layout = _faces->fallback(face, cellAt.text, attributes.bold, attributes.italic);
      const QTextLine textLine = layout.lineAt(0);
      // Centred in its cells (a wide character takes two).
      const double span = cellAt.width * cell.width();
      // A wide character in cells 8 wide has 16 to fill; if its text measures 14, it starts 1
      // further right.
      const double dx = (span - textLine.naturalTextWidth()) / 2;
      painter.setPen(ink);
      // draw() takes the layout's top, so its own ascent is subtracted to set a fallback font on
      // the row's baseline.
      layout.draw(&painter, QPointF(x + dx, baseline - textLine.ascent()));
    }
    if (!glyphs.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(face.raw);
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      painter.setPen(ink);
      painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (attributes.underline)
      painter.fillRect(QRectF(x0, baseline + 1.5, x1 - x0, 1), ink);
    if (attributes.strike)
      painter.fillRect(QRectF(x0, baseline - _faces->ascent * 0.3, x1 - x0, 1), ink);
    column = end;
  }

  // Painted after the text, so the selection colour lies over glyphs and cell backgrounds alike.
  if (hasSelection()) {
    const Place from = std::min(*_selectionStart, _selectionEnd);
    const Place to = std::max(*_selectionStart, _selectionEnd);
    if (place >= from.line && place <= to.line) {
      const int first = place == from.line ? from.column : 0;
      const int last = place == to.line ? to.column : (_terminal ? _terminal->columns() : count);
      // A selection that ends at column 0 has nothing to paint on its last line.
      if (last > first)
        painter.fillRect(QRectF(kPadding + first * cell.width(), y, (last - first) * cell.width(), cell.height()),
                         kest::toQColor(_theme.selection));
    }
  }
}

} // namespace tarnwick

#include "moc_interactive_terminal_view.cpp"
