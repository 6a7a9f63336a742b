/*
 * Draws a log as a scrolling list of selectable, wrapped text rows that may differ in height. Each
 * row starts with a height estimated from character counts; settleView lays out the rows in view,
 * replaces their estimates with real heights and moves the scroll position to match. The running
 * sums of heights turn a scroll offset into a row and back, so they are rebuilt after heights
 * change and before the scroll range is set. Painting, hit testing and toggle rectangles share the
 * layouts cached by layoutOf. Scrolling turns following of the end on or off, except while the
 * list itself is adjusting the scroll bar.
 */
#include "app/ui/server_log/server_log_rows.h"

#include "app/ui/server_log/server_log_rows_accessible.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/i18n/localizations_delegate.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;
using namespace std::chrono;

namespace {

constexpr double kMonoSize = kLogFontSize;
constexpr double kLineHeight = kLogLineHeight;
// Added above and below operation rows on top of kInsetY. Both estimate and layoutOf count it, so
// the two must change together.
constexpr double kOperationExtraY = 2;
constexpr double kOperationIconSize = 12.5;
// Private-use code points: they show as icons only in the icon font that paintEvent sets before
// drawing them.
constexpr char32_t kFailureGlyph = 0xE1B2;
constexpr char32_t kCheckGlyph = 0xE06C;
// Correcting heights can bring other rows into view, which then need measuring too. The limit
// makes settleView end even if that goes on.
constexpr int kMaxSettlePasses = 8;

} // namespace

// One separately laid out part of a row. start and length index into the whole row's text, which
// lets hit and paintEvent convert between offsets in the row and offsets in the piece.
struct ServerLogRows::Piece {
  LogPieceRole role;
  int start = 0;
  int length = 0;
  QPointF origin; // of the layout, in row coordinates less the insets
  // Vertical extent measured from the row's top edge, with kInsetY already included. Pieces that
  // share a line, such as the clock and the operation label, have the same top.
  double top = 0, bottom = 0;
  std::shared_ptr<QTextLayout> layout;
};

// The finished geometry of one row. Nothing in it depends on the scroll offset or the row's index,
// so it stays usable while scrolling and after rows move.
struct ServerLogRows::Layout {
  QString text;
  double height = 0;
  std::vector<Piece> pieces;
  // Holding a value at all marks an operation row and brings the extra padding and the icon; the
  // value itself picks only the glyph and its colour.
  std::optional<bool> operationSucceeded;
  QPointF iconCentre;
  std::optional<QLineF> rule;
};

namespace {

// Lays `text` out with a hanging indent: the first line at `firstX` and
// `firstWidth` wide, the others at `restX`, each line `lineHeight` high.
std::shared_ptr<QTextLayout> layParagraph(const QString &text, const QFont &font,
                                          const QList<QTextLayout::FormatRange> &formats, double firstX,
                                          double firstWidth, double restX, double restWidth, double lineHeight,
                                          int *lines, double *widest) {
  QString shown = text;
  // One character replaces one, so cursor positions and format ranges still match the original
  // text. QTextLayout breaks a line at a line separator, not at a newline.
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  auto layout = std::make_shared<QTextLayout>(shown, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setFormats(formats);
  layout->setCacheEnabled(true);
  const QFontMetricsF metrics(font);
  const double natural = metrics.ascent() + metrics.descent();
  // Spreads the font's ascent over the requested line height so baselines fall on an even grid.
  // With ascent 12, descent 4 and lineHeight 20 this gives 15, and a line whose own ascent is 12
  // sits at y 3, the next at 23.
  const double ascent = natural > 0 ? metrics.ascent() * lineHeight / natural : 0;
  layout->beginLayout();
  int count = 0;
  double maxWidth = 0;
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid())
      break;
    const bool first = count == 0;
    // The width comes first: setting it is what fills the line with text, and ascent() and
    // naturalTextWidth() below read the result.
    line.setLineWidth(std::max(1.0, first ? firstWidth : restWidth));
    line.setPosition(QPointF(first ? firstX : restX, count * lineHeight + ascent - line.ascent()));
    maxWidth = std::max(maxWidth, (first ? firstX : restX) + line.naturalTextWidth());
    ++count;
  }
  // At least one line is reported, so a piece takes up a line of height even if no line was made.
  layout->endLayout();
  *lines = std::max(1, count);
  *widest = maxWidth;
  return layout;
}

} // namespace

ServerLogRows::ServerLogRows(QWidget *parent) : QAbstractScrollArea(parent), _layouts(400) {
  installRowsAccessible();
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab only, because mousePressEvent takes the focus itself after it has set the current row. A
  // click policy would let Qt give the focus before the press arrives.
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, move events come only while a button is down, and the toggles could not
  // react to hovering.
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(20);
  // The built-in bars are hidden, but the vertical one still holds the range and the offset; this
  // one is drawn over the viewport and follows it.
  _scrollbar = new KestScrollbar(viewport(), KestScrollPosition::following(verticalScrollBar()));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onValueChanged(); });
}

ServerLogRows::~ServerLogRows() { dropAccessibleRows(); }

void ServerLogRows::dropAccessibleRows() { releaseRowsAccessible(this); }

// Never below 1, so wrapping and the column counts in estimate still work when the viewport is
// narrower than its insets.
double ServerLogRows::contentWidth() const { return std::max(1.0, viewport()->width() - 2 * kInsetX); }

void ServerLogRows::setLogPalette(const LogPalette &palette) {
  _palette = palette;
  // The cache key holds no colours, while the pieces' text formats are made from the palette, so
  // old layouts would go on showing the old colours.
  _layouts.clear();
  viewport()->update();
}

// Guesses a row's height from character counts without laying out text, cheap enough to run over
// all rows in setRows and on a width change. It mirrors the indents and paddings of layoutOf; a
// wrong guess is put right by settleView once the row is in view.
double ServerLogRows::estimate(int index) const {
  const double cw = logCharWidth();
  const double width = contentWidth();
  const int full = std::max(1, int(width / cw));
  // Columns left on wrapped lines after the hanging indent. With a width of 800, characters 8 wide
  // and an indent of, say, 10 characters, full is 100 and rest is 90.
  const int rest = std::max(1, int((width - kLogIndentChars * cw) / cw));
  const double line = kMonoSize * kLineHeight;
  const LogRow &r = _rows[size_t(index)];
  if (r.line)
    return 2 * kInsetY + logLineCount(*r.line, full, full) * line;
  if (const auto *record = std::get_if<RunnerLogRecord>(r.item)) {
    qsizetype chars = kLogIndentChars + record->message.size();
    if (record->label && !record->label->isEmpty())
      chars += 2 + record->label->size();
    int lines = logWrappedLines(chars, full, rest) + int(record->message.count(QLatin1Char('\n')));
    if (record->error && !record->error->isEmpty())
      lines += logLineCount(*record->error, rest, rest);
    double height = lines * line;
    const QString trace = shownLogTrace(*record);
    // The toggle takes one line whenever there is a trace. The trace itself counts only when
    // expanded, in its smaller font and two columns further in, as layoutOf places it.
    if (!trace.isEmpty()) {
      height += line;
      if (isExpanded(*record))
        height += logLineCount(trace, rest - 2, rest - 2) * kLogTraceFontSize * kLineHeight;
    }
    return 2 * kInsetY + height;
  }
  return 2 * (kInsetY + kOperationExtraY) + line;
}

void ServerLogRows::setRows(std::vector<LogRow> rows, std::shared_ptr<const void> owner) {
  // The row at the top and how far into it the view is, found again among
  // the new rows so the list holds still when it does not follow.
  std::optional<std::pair<LogRow, double>> top;
  if (!_follow && !_rows.empty()) {
    const int first = rowAt(offset());
    top = std::pair{_rows[size_t(first)], offset() - _tops[size_t(first)]};
  }
  // Rows are compared by content, not by pointer, since the new rows may point into different
  // storage. A text line never equals an item.
  auto same = [](const LogRow &a, const LogRow &b) {
    if (a.line || b.line)
      return a.line && b.line && *a.line == *b.line;
    return *a.item == *b.item;
  };
  // Rows leave only from the front (caps) or all at once (a new filter):
  // search back from the old index.
  auto find = [&](const LogRow &old, int oldIndex, const std::vector<LogRow> &now) -> std::optional<int> {
    // With 10 rows dropped from the front, old row 50 is now row 40 and is met on the eleventh
    // step. Among equal rows the one nearest the old index wins. An empty new list makes start -1,
    // and nothing is found.
    const int start = std::min(oldIndex, int(now.size()) - 1);
    for (int i = start; i >= 0 && i > start - 512; --i)
      if (same(now[size_t(i)], old))
        return i;
    return std::nullopt;
  };
  std::optional<int> topIndex;
  int shift = 0;
  bool keepSelection = false;
  if (top)
    topIndex = find(top->first, rowAt(offset()), rows);
  // A press on an empty list also sets both ends, so without the check for rows the anchor could
  // index into nothing.
  if (_anchor && _focus && !_rows.empty()) {
    if (const auto moved = find(_rows[size_t(_anchor->row)], _anchor->row, rows)) {
      shift = *moved - _anchor->row;
      // Only the anchor's row is searched for; the other end moves by the same shift. If that puts
      // it outside the new rows, the whole selection is dropped.
      keepSelection = _focus->row + shift >= 0 && _focus->row + shift < int(rows.size());
    }
  }
  if (keepSelection) {
    _anchor->row += shift;
    _focus->row += shift;
  } else {
    _anchor.reset();
    _focus.reset();
  }
  std::optional<int> current;
  if (_current && *_current < int(_rows.size()))
    current = find(_rows[size_t(*_current)], *_current, rows);
  // The keyboard's anchor moves by as much as the current row did: anchor 8 and current 12 become
  // 3 and 7 when five rows leave the front. Without a current row it has no reference and is
  // cleared.
  if (current && _rowAnchor) {
    const int anchor = *_rowAnchor + *current - *_current;
    _rowAnchor = anchor >= 0 && anchor < int(rows.size()) ? std::optional(anchor) : std::nullopt;
  } else {
    _rowAnchor.reset();
  }
  _current = current;

  _rows = std::move(rows);
  // The previous owner is let go only here, after the last comparison that reads through the old
  // rows' pointers.
  _owner = std::move(owner);
  _heights.resize(_rows.size());
  _measured.assign(_rows.size(), false);
  for (int i = 0; i < int(_rows.size()); ++i)
    _heights[size_t(i)] = estimate(i);
  _hoveredToggle.reset();
  dropAccessibleRows();
  recomputeTops();
  // Changing the range or value emits valueChanged. The flag stops onValueChanged from taking that
  // for the user's scrolling and switching following on or off.
  _adjusting = true;
  updateRange();
  if (_follow)
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  else if (topIndex)
    verticalScrollBar()->setValue(int(std::lround(_tops[size_t(*topIndex)] + top->second)));
  _adjusting = false;
  viewport()->update();
}

// Keeps one entry more than there are rows: heights 20, 30 and 40 give 0, 20, 50 and 90. The last
// is the total height, and row i always ends at entry i + 1. Must run after each change to
// _heights, before rowAt or updateRange.
void ServerLogRows::recomputeTops() {
  _tops.resize(_rows.size() + 1);
  double y = 0;
  for (size_t i = 0; i < _rows.size(); ++i) {
    _tops[i] = y;
    y += _heights[i];
  }
  _tops[_rows.size()] = y;
}

void ServerLogRows::updateRange() {
  const int viewportHeight = viewport()->height();
  // Rounded up because the scroll bar counts whole pixels; rounding down could leave the last
  // fraction of a row out of reach.
  const int total = int(std::ceil(_tops.empty() ? 0 : _tops.back()));
  verticalScrollBar()->setPageStep(viewportHeight);
  verticalScrollBar()->setRange(0, std::max(0, total - viewportHeight));
}

double ServerLogRows::offset() const { return verticalScrollBar()->value(); }
double ServerLogRows::maxOffset() const { return verticalScrollBar()->maximum(); }
void ServerLogRows::setOffset(double offset) { verticalScrollBar()->setValue(int(std::lround(offset))); }

void ServerLogRows::setFollow(bool follow) {
  if (follow == _follow)
    return;
  _follow = follow;
  emit followChanged(follow);
}

void ServerLogRows::followNow() {
  // Set before settleView, which holds to the end only while following; otherwise corrected
  // heights would leave the view short of it.
  setFollow(true);
  _adjusting = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  _adjusting = false;
  settleView();
  viewport()->update();
}

void ServerLogRows::onValueChanged() {
  viewport()->update();
  if (_adjusting)
    return;
  // Reached only for scrolling from outside the adjusting sections. Within the slack of the end
  // counts as being at the end, and so does a list that fits the view, whose maximum is 0.
  setFollow(offset() >= maxOffset() - kFollowSlack);
}

void ServerLogRows::scrollContentsBy(int, int) { viewport()->update(); }

void ServerLogRows::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  // Wrapping depends on the width alone, so a change of height keeps the heights already measured
  // and only updates the range.
  if (contentWidth() != _layoutWidth) {
    _layoutWidth = contentWidth();
    for (int i = 0; i < int(_rows.size()); ++i)
      _heights[size_t(i)] = estimate(i);
    _measured.assign(_rows.size(), false);
    recomputeTops();
  }
  _adjusting = true;
  updateRange();
  if (_follow)
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  _adjusting = false;
}

// Finds the last row whose top is at or above y. With tops 0, 20, 50 and total 90, y 20 gives row
// 1 and y 49 also row 1. The total is left out of the search, and values outside the list are
// clamped to the first or last row; -1 means there are no rows.
int ServerLogRows::rowAt(double y) const {
  if (_rows.empty())
    return -1;
  const auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
  return std::clamp(int(it - _tops.begin()) - 1, 0, int(_rows.size()) - 1);
}

// Expanded records are kept by value, so they stay open when setRows brings new rows, and equal
// records open and close together.
bool ServerLogRows::isExpanded(const RunnerLogRecord &record) const {
  return std::find(_expanded.begin(), _expanded.end(), record) != _expanded.end();
}

void ServerLogRows::toggleExpanded(const RunnerLogRecord &record) {
  const auto it = std::find(_expanded.begin(), _expanded.end(), record);
  if (it != _expanded.end())
    _expanded.erase(it);
  else
    _expanded.push_back(record);
  for (int i = 0; i < int(_rows.size()); ++i)
    if (_rows[size_t(i)].item && *_rows[size_t(i)].item == ServerLogItem(record)) {
      _heights[size_t(i)] = estimate(i);
      _measured[size_t(i)] = false;
    }
  // Estimates are enough here: the repaint calls settleView, which measures the rows in view.
  recomputeTops();
  _adjusting = true;
  updateRange();
  _adjusting = false;
  viewport()->update();
}

QString ServerLogRows::rowText(int index) const {
  const LogRow &r = _rows[size_t(index)];
  const auto *record = r.item ? std::get_if<RunnerLogRecord>(r.item) : nullptr;
  return describeLogRow(r, _palette, record && isExpanded(*record)).text;
}

// Returns the row's layout from the cache or builds it by stacking the pieces downwards. The cache
// owns the result and may delete it on a later insertion, so use the reference before asking for
// another row and never store it.
const ServerLogRows::Layout &ServerLogRows::layoutOf(int index) {
  const LogRow &r = _rows[size_t(index)];
  const auto *record = r.item ? std::get_if<RunnerLogRecord>(r.item) : nullptr;
  const LogRowText described = describeLogRow(r, _palette, record && isExpanded(*record));
  const double width = contentWidth();
  const bool tarnwickRecord = record && record->source == RunnerLogSource::tarnwick;
  // The width enters in steps of 1/64 pixel, so a resize leads to new entries. The source is mixed
  // in so that equal text from the two kinds of source does not share a layout.
  const quint64 key = qHash(described.text, size_t(::qHash(qint64(std::lround(width * 64)), 0) ^ (tarnwickRecord ? 0x9e37 : 0)));
  // Different texts can have the same hash, so the text is compared before an entry is used.
  if (Layout *cached = _layouts.object(key); cached && cached->text == described.text)
    return *cached;

  auto *layout = new Layout;
  layout->text = described.text;
  layout->operationSucceeded = described.operationSucceeded;
  const double cw = logCharWidth();
  const double indent = kLogIndentChars * cw;
  const double line = kMonoSize * kLineHeight;
  double y = kInsetY + (described.operationSucceeded ? kOperationExtraY : 0);
  const double rowTop = y;
  for (const LogPieceText &p : described.pieces) {
    Piece piece{p.role, p.start, int(p.text.size())};
    int lines = 1;
    double widest = 0;
    switch (p.role) {
    case LogPieceRole::main:
    case LogPieceRole::line:
      // The main piece hangs: its first line starts at 0 with the full width, later ones at the
      // indent and narrower by as much. A plain line uses the full width throughout.
      piece.layout = layParagraph(p.text, logMonoFont(), p.formats, 0, width, p.role == LogPieceRole::main ? indent : 0,
                                  p.role == LogPieceRole::main ? width - indent : width, line, &lines, &widest);
      piece.origin = QPointF(0, y);
      break;
    case LogPieceRole::error:
    case LogPieceRole::toggle:
      piece.layout = layParagraph(p.text, logMonoFont(), p.formats, 0, width - indent, 0, width - indent, line, &lines,
                                  &widest);
      piece.origin = QPointF(indent, y);
      break;
    // The trace has its own, smaller line height, so it advances y itself and skips the common
    // step below, which counts in lines of the main font.
    case LogPieceRole::trace: {
      const double x = indent + 2 * cw;
      piece.layout = layParagraph(p.text, logTraceFont(), p.formats, 0, width - x, 0, width - x,
                                  kLogTraceFontSize * kLineHeight, &lines, &widest);
      piece.origin = QPointF(x, y);
      piece.top = y;
      piece.bottom = y + lines * kLogTraceFontSize * kLineHeight;
      y = piece.bottom;
      layout->pieces.push_back(std::move(piece));
      continue;
    }
    // The clock sits on the row's first line beside another piece, so it must not advance y. The
    // huge width keeps it from wrapping.
    case LogPieceRole::clock:
      piece.layout = layParagraph(p.text, logMonoFont(), p.formats, 0, 1e6, 0, 1e6, line, &lines, &widest);
      piece.origin = QPointF((kLogLevelColumn + 1) * cw, rowTop);
      piece.top = rowTop;
      piece.bottom = rowTop + line;
      layout->pieces.push_back(std::move(piece));
      continue;
    case LogPieceRole::operation: {
      // Three characters are held back so that a gap and a piece of the rule still fit after a
      // full-width label. With characters 8 wide, an indent of 80 and a width of 800 the label
      // gets 696; a label 200 wide puts the rule from 288 to 800.
      const double labelWidth = std::max(cw, width - indent - 3 * cw);
      piece.layout = layParagraph(p.text, logMonoFont(), p.formats, 0, labelWidth, 0, labelWidth, line, &lines,
                                  &widest);
      piece.origin = QPointF(indent, rowTop);
      const double ruleStart = indent + widest + cw;
      if (ruleStart < width)
        layout->rule = QLineF(ruleStart, rowTop + line / 2, width, rowTop + line / 2);
      layout->iconCentre = QPointF(kLogLevelColumn * cw / 2, rowTop + line / 2);
      break;
    }
    }
    piece.top = y;
    piece.bottom = y + lines * line;
    y = piece.bottom;
    layout->pieces.push_back(std::move(piece));
  }
  layout->height = y + kInsetY + (described.operationSucceeded ? kOperationExtraY : 0);
  const Layout &result = *layout;
  _layouts.insert(key, layout);
  return result;
}

// Measures the rows in view and repeats while any height was wrong, since a correction may bring
// in rows not yet measured. When not following, the first visible row keeps its place; otherwise
// the view is put back at the end. Returns whether any height changed.
bool ServerLogRows::settleView() {
  bool changed = false;
  for (int pass = 0; pass < kMaxSettlePasses && !_rows.empty(); ++pass) {
    const double view = viewport()->height();
    const int first = rowAt(offset());
    const double within = offset() - _tops[size_t(first)];
    bool corrected = false;
    // _tops is left alone until the pass is over, so the bounds of this walk do not move while
    // heights are being corrected.
    for (int i = first; i < int(_rows.size()) && _tops[size_t(i)] < offset() + view; ++i) {
      const double height = layoutOf(i).height;
      _measured[size_t(i)] = true;
      if (std::abs(height - _heights[size_t(i)]) > 0.01) {
        _heights[size_t(i)] = height;
        corrected = true;
      }
    }
    if (!corrected)
      break;
    changed = true;
    recomputeTops();
    _adjusting = true;
    updateRange();
    if (_follow)
      verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
      verticalScrollBar()->setValue(int(std::lround(_tops[size_t(first)] + within)));
    _adjusting = false;
  }
  return changed;
}

// Gives the first and last visible rows, or -1 for both when the list is empty, which callers
// check through first. Accessible children are numbered from the first visible row, so they are
// dropped whenever the range changes.
std::pair<int, int> ServerLogRows::rowsInView() {
  if (_rows.empty())
    return {-1, -1};
  settleView();
  const int first = rowAt(offset());
  const int last = rowAt(offset() + std::max(0, viewport()->height() - 1));
  if (_accessibleRange != std::pair{first, last}) {
    _accessibleRange = {first, last};
    dropAccessibleRows();
  }
  return {first, last};
}

QRectF ServerLogRows::rowRect(int index) {
  return QRectF(0, _tops[size_t(index)] - offset(), viewport()->width(), layoutOf(index).height);
}

// As wide as the toggle's text, not the row. A row without a toggle gives a null rectangle, which
// contains no point, so callers need no separate test.
QRectF ServerLogRows::toggleRect(int index) {
  for (const Piece &piece : layoutOf(index).pieces)
    if (piece.role == LogPieceRole::toggle) {
      const QTextLine line = piece.layout->lineAt(0);
      return QRectF(kInsetX + piece.origin.x(), _tops[size_t(index)] - offset() + piece.top,
                    line.naturalTextWidth(), piece.bottom - piece.top);
    }
  return {};
}

void ServerLogRows::paintEvent(QPaintEvent *) {
  // Comes before anything is read from _tops or the offset, as it may change both.
  settleView();
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (_rows.empty())
    return;
  const auto sel = selection();
  const double view = viewport()->height();
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  const bool focused = hasFocus() && theme;
  for (int i = rowAt(offset()); i < int(_rows.size()) && _tops[size_t(i)] < offset() + view; ++i) {
    const Layout &layout = layoutOf(i);
    const QPointF origin(kInsetX, _tops[size_t(i)] - offset());
    // The current row, while the keys move it, under the text.
    if (focused && _current == i)
      painter.fillRect(QRectF(0, origin.y(), viewport()->width(), layout.height),
                       toQColor(theme->colorScheme()->accent()));
    int selStart = 0, selEnd = 0;
    if (sel && i >= sel->first.row && i <= sel->second.row) {
      selStart = i == sel->first.row ? sel->first.offset : 0;
      selEnd = i == sel->second.row ? sel->second.offset : int(layout.text.size()) + 1;
    }
    for (const Piece &piece : layout.pieces) {
      QList<QTextLayout::FormatRange> selections;
      // Cuts the row's selection down to this piece. Selecting 5 to 20 with a piece that starts at
      // 12 and is 30 long gives 12 to 20, drawn as start 0 and length 8 within the piece.
      const int from = std::max(selStart, piece.start), to = std::min(selEnd, piece.start + piece.length);
      if (to > from) {
        QTextLayout::FormatRange r;
        r.start = from - piece.start;
        r.length = to - from;
        r.format.setBackground(toQColor(_palette.selection));
        selections << r;
      }
      piece.layout->draw(&painter, origin + piece.origin, selections);
      if (piece.role == LogPieceRole::toggle && _hoveredToggle == i) {
        const QTextLine line = piece.layout->lineAt(0);
        const QFontMetricsF metrics(logMonoFont());
        const double y = origin.y() + piece.origin.y() + line.y() + line.ascent() + metrics.underlinePos();
        painter.setPen(QPen(toQColor(_palette.muted), metrics.lineWidth()));
        painter.drawLine(QPointF(origin.x() + piece.origin.x(), y),
                         QPointF(origin.x() + piece.origin.x() + line.naturalTextWidth(), y));
      }
    }
    if (layout.operationSucceeded) {
      QFont icon(kKestIconFontFamily);
      icon.setPixelSize(int(std::lround(kOperationIconSize)));
      painter.setFont(icon);
      painter.setPen(toQColor(*layout.operationSucceeded ? _palette.success : _palette.error));
      const char32_t glyph = *layout.operationSucceeded ? kCheckGlyph : kFailureGlyph;
      const QPointF c = origin + layout.iconCentre;
      painter.drawText(QRectF(c.x() - kOperationIconSize / 2, c.y() - kOperationIconSize / 2, kOperationIconSize,
                              kOperationIconSize),
                       Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    }
    if (layout.rule) {
      // Smoothing is off and y is rounded down so that the rule is a sharp line instead of a blur
      // over two pixel rows.
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(Qt::NoPen);
      painter.setBrush(toQColor(_palette.border));
      const QLineF rule = layout.rule->translated(origin);
      painter.drawRect(QRectF(rule.x1(), std::floor(rule.y1()), rule.x2() - rule.x1(), 1));
      painter.setRenderHint(QPainter::Antialiasing);
    }
  }
  // The ring inside the list: the pane's edges would clip one outside it.
  if (focused) {
    painter.setPen(QPen(toQColor(theme->colorScheme()->ring()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
  }
}

// Turns a viewport point into a row and an offset in that row's text. Points above the list give
// its start, points below it the end of the last row. Otherwise it picks the piece by height, then
// by x among pieces on one line, then the text line and the cursor position.
LogTextPosition ServerLogRows::hit(QPointF point) {
  if (_rows.empty())
    return {};
  const double y = point.y() + offset();
  if (y < 0)
    return {0, 0};
  if (y >= _tops.back())
    return {int(_rows.size()) - 1, int(rowText(int(_rows.size()) - 1).size())};
  const int row = rowAt(y);
  const Layout &layout = layoutOf(row);
  const double inRow = y - _tops[size_t(row)];
  const double x = point.x() - kInsetX;
  const Piece *target = nullptr;
  for (const Piece &piece : layout.pieces) {
    if (inRow < piece.top)
      break;
    if (!target || piece.top >= target->top)
      target = &piece;
  }
  // Pieces on the same line (the operation's clock and label): the one the
  // point is over, else the one before it.
  for (const Piece &piece : layout.pieces)
    if (target && piece.top == target->top && x >= piece.origin.x())
      target = &piece;
  // The point is in the padding above the row's first piece.
  if (!target)
    return {row, 0};
  const QTextLayout &text = *target->layout;
  const QPointF local(x - target->origin.x(), inRow - target->origin.y());
  for (int l = 0; l < text.lineCount(); ++l) {
    const QTextLine line = text.lineAt(l);
    if (local.y() < line.y() + line.height() || l == text.lineCount() - 1) {
      // Below the piece's last line the position is its end, whatever the x. The check against
      // bottom keeps points still inside the piece on that last line.
      if (local.y() >= line.y() + line.height() && inRow >= target->bottom)
        return {row, target->start + target->length};
      return {row, target->start + line.xToCursor(local.x())};
    }
  }
  return {row, target->start};
}

// The anchor is where the selection began and may come after the focus when dragging upwards; here
// the two are put in order. An empty selection counts as none.
std::optional<std::pair<LogTextPosition, LogTextPosition>> ServerLogRows::selection() const {
  if (!_anchor || !_focus || *_anchor == *_focus)
    return std::nullopt;
  return std::minmax(*_anchor, *_focus);
}

void ServerLogRows::select(LogTextPosition from, LogTextPosition to) {
  _anchor = from;
  _focus = to;
  viewport()->update();
}

void ServerLogRows::selectAll() {
  if (_rows.empty())
    return;
  select({0, 0}, {int(_rows.size()) - 1, int(rowText(int(_rows.size()) - 1).size())});
}

void ServerLogRows::clearSelection() {
  _anchor.reset();
  _focus.reset();
  viewport()->update();
}

QString ServerLogRows::selectedText() const {
  const auto sel = selection();
  if (!sel)
    return {};
  QStringList lines;
  for (int i = sel->first.row; i <= sel->second.row; ++i) {
    const QString text = rowText(i);
    const int from = i == sel->first.row ? sel->first.offset : 0;
    const int to = i == sel->second.row ? sel->second.offset : int(text.size());
    // An offset can be larger than the text when a row has become shorter since, and mid takes a
    // length of -1 as everything to the end, so the length is kept at 0 or more.
    lines << text.mid(from, std::max(0, to - from));
  }
  return lines.join(QLatin1Char('\n'));
}

void ServerLogRows::copy() const {
  const QString text = selectedText();
  // With nothing selected the clipboard keeps what it has.
  if (!text.isEmpty())
    QGuiApplication::clipboard()->setText(text);
}

void ServerLogRows::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPointF point = event->position();
  // The row under the pointer becomes current before the focus comes.
  const std::optional<int> before = _current;
  const bool focused = hasFocus();
  if (!_rows.empty())
    _current = hit(point).row;
  setFocus(Qt::MouseFocusReason);
  // When the focus is new, focusInEvent announces the row. When the list already had it no such
  // event comes, so the change is announced here.
  if (focused && _current != before)
    announceCurrent();
  const auto [first, last] = rowsInView();
  for (int i = first; first >= 0 && i <= last; ++i)
    if (toggleRect(i).contains(point)) {
      // Relies on toggles being given to runner records alone: std::get throws for any other kind
      // of item. Returning early keeps the selection and starts no drag.
      toggleExpanded(std::get<RunnerLogRecord>(*_rows[size_t(i)].item));
      event->accept();
      return;
    }
  const LogTextPosition at = hit(point);
  if ((event->modifiers() & Qt::ShiftModifier) && _anchor)
    _focus = at;
  else
    _anchor = _focus = at;
  // The next Shift+arrow then extends from the clicked row and not from an older keyboard anchor.
  _rowAnchor.reset();
  _dragging = true;
  viewport()->update();
  event->accept();
}

void ServerLogRows::mouseMoveEvent(QMouseEvent *event) {
  const QPointF point = event->position();
  if (_dragging) {
    // Past an edge the list scrolls along, by as far as the pointer is out.
    const double height = viewport()->height();
    // With the pointer 30 above the top and an offset of 200, this move scrolls to 170. The hit
    // below then uses the new offset, so the selection grows with the scrolling.
    if (point.y() < 0)
      setOffset(offset() + point.y());
    else if (point.y() > height)
      setOffset(offset() + point.y() - height);
    _focus = hit(point);
    viewport()->update();
    return;
  }
  std::optional<int> hovered;
  const auto [first, last] = rowsInView();
  for (int i = first; first >= 0 && i <= last && !hovered; ++i)
    if (toggleRect(i).contains(point))
      hovered = i;
  if (hovered != _hoveredToggle) {
    _hoveredToggle = hovered;
    viewport()->setCursor(hovered ? Qt::PointingHandCursor : Qt::IBeamCursor);
    viewport()->update();
  }
}

void ServerLogRows::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    _dragging = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

// A double click selects the word under the pointer.
void ServerLogRows::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || _rows.empty()) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  const LogTextPosition at = hit(event->position());
  const QString text = rowText(at.row);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(std::clamp(at.offset, 0, int(text.size())));
  int start = at.offset, end = at.offset;
  // In "foo bar", offset 5 lies inside a word: the start goes back to 4 and the end on to 7.
  // Offset 4 already begins a word and stays as the start.
  if (!words.isAtBoundary() || (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
    if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
      start = int(words.toPreviousBoundary());
    words.setPosition(start);
    end = int(words.toNextBoundary());
  }
  if (start >= 0 && end > start)
    select({at.row, start}, {at.row, end});
  event->accept();
}

bool ServerLogRows::viewportEvent(QEvent *event) {
  // No move event follows once the pointer has left, so the underline and the hand cursor must be
  // cleared here.
  if (event->type() == QEvent::Leave && _hoveredToggle) {
    _hoveredToggle.reset();
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Copy, Select All and Shift+F10 are the list's while it has the focus,
// before any shortcut of the window's menus.
bool ServerLogRows::event(QEvent *event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) || shiftF10) {
      // Accepting the override makes Qt deliver the key as an ordinary press, which keyPressEvent
      // then handles.
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Names the row a navigation key leads to, or nothing for other keys, which tells keyPressEvent to
// go on looking. Results are kept within the list, so at either end the same row comes back.
std::optional<int> ServerLogRows::rowForKey(int key) {
  if (_rows.empty())
    return std::nullopt;
  const int last = int(_rows.size()) - 1;
  const int from = std::clamp(_current.value_or(0), 0, last);
  const double page = std::max(1, viewport()->height());
  switch (key) {
  case Qt::Key_Up:
    return std::max(0, from - 1);
  case Qt::Key_Down:
    return std::min(last, from + 1);
  case Qt::Key_Home:
    return 0;
  case Qt::Key_End:
    return last;
  case Qt::Key_PageUp: {
    // With rows 20 high and a view of 100, paging up from row 10 looks at y 100 and finds row 5.
    // If the row found is the current one, as next to a row taller than the view, it steps by one
    // so the key still moves.
    const int row = rowAt(_tops[size_t(from)] - page);
    return std::max(0, row == from ? from - 1 : row);
  }
  case Qt::Key_PageDown: {
    const int row = rowAt(_tops[size_t(from)] + page);
    return std::min(last, row == from ? from + 1 : row);
  }
  default:
    return std::nullopt;
  }
}

// Scrolls just far enough to show the row. The offset is set without _adjusting, so moving away
// from the end stops the following, and settleView does not pull the view back.
void ServerLogRows::scrollToRow(int row) {
  // Heights of rows laid out on the way in may change: settle, then look again.
  for (int pass = 0; pass < 3; ++pass) {
    const double top = _tops[size_t(row)], bottom = _tops[size_t(row) + 1];
    const double view = viewport()->height();
    if (top < offset())
      setOffset(top);
    else if (bottom > offset() + view)
      setOffset(std::min(top, bottom - view));
    else
      break;
    settleView();
  }
  // The last row reached is the end: following, as when scrolled there.
  if (row == int(_rows.size()) - 1)
    setOffset(maxOffset());
}

// Makes the row current and selects whole rows from the keyboard anchor to it. From row 5,
// Shift+Down twice selects 5 to 7 and Shift+Up then leaves 5 to 6; a move without Shift puts the
// anchor on the new row.
void ServerLogRows::moveCurrent(int row, bool extend) {
  const int from = _current.value_or(row);
  if (extend) {
    if (!_rowAnchor)
      _rowAnchor = from;
  } else {
    _rowAnchor = row;
  }
  const int first = std::min(*_rowAnchor, row), last = std::max(*_rowAnchor, row);
  _current = row;
  scrollToRow(row);
  select({first, 0}, {last, int(rowText(last).size())});
  announceCurrent();
}

void ServerLogRows::announceCurrent() {
  if (_announcing || !hasFocus())
    return;
  // Several moves before the queued call runs lead to one announcement, which reads the current
  // row only then and so reports the latest.
  _announcing = true;
  // Qt tells of the list's own focus after its focus-in: the row comes after.
  QMetaObject::invokeMethod(
      this,
      [this] {
        _announcing = false;
        if (!hasFocus() || !_current)
          return;
        const auto [first, last] = rowsInView();
        if (*_current < first || *_current > last)
          return;
        QAccessibleEvent event(this, QAccessible::Focus);
        // Children are numbered from the first visible row: with rows 40 to 60 in view, row 45 is
        // child 5. That is why a row out of view is not announced.
        event.setChild(*_current - first);
        QAccessible::updateAccessibility(&event);
      },
      Qt::QueuedConnection);
}

void ServerLogRows::focusInEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusInEvent(event);
  // A current row in view: the last one while following, else the first.
  const auto [first, last] = rowsInView();
  if (first >= 0 && (!_current || *_current < first || *_current > last))
    _current = _follow ? last : first;
  viewport()->update();
  announceCurrent();
}

void ServerLogRows::focusOutEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The ring and the current row's fill are drawn only with the focus, so they have to be painted
  // away.
  viewport()->update();
}

void ServerLogRows::keyPressEvent(QKeyEvent *event) {
  // Keypad arrows carry this modifier, as do the ordinary arrows on macOS; left in, it would fail
  // the comparisons below.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
    if (const std::optional<int> row = rowForKey(event->key())) {
      moveCurrent(*row, modifiers == Qt::ShiftModifier);
      event->accept();
      return;
    }
  }
  if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
    openMenu({}, true);
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void ServerLogRows::contextMenuEvent(QContextMenuEvent *event) {
  if (event->reason() == QContextMenuEvent::Keyboard)
    openMenu({}, true);
  else
    openMenu(event->globalPos());
  event->accept();
}

KestContextMenu *ServerLogRows::contextMenu() const { return static_cast<KestContextMenu *>(_menu.data()); }

// Replaces any open menu with a new one at the given global position, or at the current row when
// opened from the keyboard. Without an overlay above the list, the old menu is closed and none
// opens.
void ServerLogRows::openMenu(QPoint globalPos, bool byKeyboard) {
  delete _menu;
  // The menu's place is in the overlay's coordinates, not the window's
  // (the menu bar lies above the overlay).
  const KestOverlay *overlay = KestOverlay::maybeOf(this);
  if (!overlay)
    return;
  QWidget *root = overlay->root();

  // From the keyboard: under the current row's gutter, and the menu takes
  // the focus so its entries are reached by the arrows.
  if (byKeyboard) {
    QPointF at(kInsetX, 0);
    if (_current && *_current < int(_rows.size())) {
      const QRectF row = rowRect(*_current);
      // The current row may be scrolled out of view; clamping keeps the menu at the nearest edge
      // of the list.
      at.setY(std::clamp(row.bottom(), 0.0, double(viewport()->height())));
    }
    globalPos = viewport()->mapToGlobal(at.toPoint());
  }
  const auto texts = KestLocalizations::of(this, false);
  const QString copyLabel = texts->input().copy(), selectAllLabel = texts->input().selectAll();
  QPointer<ServerLogRows> self(this);
  // Returns a function that builds the entry when the menu calls for it. The guarded pointer makes
  // a press do nothing if the list is gone by then. Whether the entry is enabled is settled when
  // the menu opens.
  auto entry = [self](const QString &label, std::function<void(ServerLogRows *)> action, bool enabled) {
    return [self, label, action, enabled]() -> QWidget * {
      auto *item = new KestContextMenuItem({.enabled = enabled}, new KestText({.text = label}));
      item->setOnPressed([self, action] {
        if (self)
          action(self);
      });
      return item;
    };
  };
  const QPoint at = root->mapFromGlobal(globalPos);
  auto *menu = new KestContextMenu(nullptr,
                              {entry(copyLabel, [](ServerLogRows *r) { r->copy(); }, selection().has_value()),
                               entry(selectAllLabel, [](ServerLogRows *r) { r->selectAll(); }, !_rows.empty())},
                              {.anchor = KestGlobalAnchor(Offset{double(at.x()), double(at.y())}),
                               .menuVisible = true,
                               .focusable = byKeyboard},
                              parentWidget() ? parentWidget() : this);
  _menu = menu;
  menu->show();
}

} // namespace tarnwick

#include "moc_server_log_rows.cpp"
