/*
 * Lays out and paints a scrolling table with a hover highlight. The table holds a scroll view,
 * whose child stacks the rows; a row turns the column extents into cell boxes, and a cell aligns
 * its child inside its padding. Hover state lives in the table alone: rows report enter and leave
 * to it and compare their index with it when they paint. The last pointer position, recorded
 * through the pointer router, tells a real leave from one with a still pointer and lets a scroll
 * move the highlight.
 */
#include "kest/src/components/table.h"

#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/extensions/text_style.h"
#include "kest/src/utils/pointer_router.h"
#include "kest/src/utils/text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kest {

// The variant chooses only the text style. Of the rest, a cell's props can set the alignment
// alone; height and padding come from the theme or the constants below.
KestTableCellLook resolveTableCell(const KestTableCellProps &props, const KestTableTheme &theme,
                                   const KestColorScheme &scheme) {
  std::optional<TextStyle> style;
  switch (props.variant) {
  case KestTableCellVariant::header:
    style = theme.headerTextStyle;
    break;
  case KestTableCellVariant::cell:
    style = theme.cellTextStyle;
    break;
  case KestTableCellVariant::footer:
    style = theme.footerTextStyle;
    break;
  }
  return {.alignment = pick(props.alignment, theme.alignment, alignment::centerLeft),
          .height = pick(theme.rowHeight, 48.0),
          .padding = pick(theme.cellPadding, EdgeInsets::symmetric(8, 0)),
          .textStyle = fallback(style.value_or(TextStyle{}), {.color = scheme.foreground()})};
}

// The text style exists before the first refresh because refresh writes the resolved style into
// it.
KestTableCell::KestTableCell(QWidget *child, Props props, QWidget *parent)
    : KestPropsWidget(std::move(props), parent),
      _textStyle(new KestDefaultTextStyle(this, TextStyle{})) {
  KestAccessibleControl::install();
  setChild(child);
  KestTableCell::refresh();
}

void KestTableCell::setChild(QWidget *child) {
  // Setting the same child again must stop here, or the delete below would destroy the widget
  // about to be kept.
  if (child == _child)
    return;
  delete _child;
  _child = child;
  if (child) {
    // Changing the parent hides a widget in Qt, so it has to be shown again.
    child->setParent(this);
    child->show();
  }
  // The accessible name is the text of the child itself or of a text found among its descendants;
  // with neither, or no child, it is cleared.
  auto *text = qobject_cast<KestText *>(child);
  if (!text && child)
    text = child->findChild<KestText *>();
  setAccessibleName(text ? text->props().text : QString());
  updateGeometry();
  place();
}

void KestTableCell::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestTableCellLook look =
        resolveTableCell(props(), *theme->tableTheme(), *theme->colorScheme());
    // A refresh that resolves to the same look causes no relayout. Without a theme the previous
    // look stays.
    if (!(look == _look)) {
      _look = look;
      _textStyle->setValue(look.textStyle);
      updateGeometry();
      place();
    }
  }
  KestWidget::refresh();
}

QSize KestTableCell::sizeHint() const {
  const EdgeInsets p = _look.padding.resolve(directionOf(this));
  const int hint = _child ? _child->sizeHint().width() : 0;
  // The height is the look's alone; a taller child does not stretch the cell but is clamped in
  // place().
  return QSize(ceilPixels(hint + p.left + p.right), ceilPixels(_look.height));
}

bool KestTableCell::event(QEvent *event) {
  // Qt posts this to the parent when a child's size hint changes, so the child is aligned afresh
  // even though the cell keeps its size.
  if (event->type() == QEvent::LayoutRequest)
    place();
  return KestPropsWidget::event(event);
}

void KestTableCell::resizeEvent(QResizeEvent *event) {
  KestPropsWidget::resizeEvent(event);
  place();
}

void KestTableCell::place() {
  if (!_child)
    return;
  const TextDirection direction = directionOf(this);
  const EdgeInsets p = _look.padding.resolve(direction);
  const QRectF inner = QRectF(box()).adjusted(p.left, p.top, -p.right, -p.bottom);
  const QSize hint = _child->sizeHint();
  const int w = std::clamp(hint.width(), 0, std::max(0, int(inner.width())));
  // The height is asked for the width already clamped, since wrapped text grows taller as it gets
  // narrower.
  const int h = std::clamp(_child->hasHeightForWidth() ? _child->heightForWidth(w) : hint.height(),
                           0, std::max(0, int(inner.height())));
  const Alignment a = _look.alignment.resolve(direction);
  // Alignment runs from -1 to 1 over the free space: inner width 100 and w 40 leave 60, so a.x = 0
  // shifts the child by 30 and a.x = 1 by 60.
  const double x = inner.left() + (inner.width() - w) * (a.x + 1) / 2;
  const double y = inner.top() + (inner.height() - h) * (a.y + 1) / 2;
  KestWidget::placeBox(_child, QRect(int(std::lround(x)), int(std::lround(y)), w, h));
}

// One row: it paints the hover fill and its bottom line across the columns,
// places its cells by the column extents and clips them.
class KestTable::Row : public KestWidget {
public:
  Row(KestTable *table, int index, std::vector<KestTableCell *> cells)
      : _table(table), _index(index), _cells(std::move(cells)) {
    for (KestTableCell *cell : _cells) {
      cell->setParent(this);
      cell->show();
    }
  }
  QSize sizeHint() const override {
    int width = 0;
    for (KestTableCell *cell : _cells)
      width += cell->sizeHint().width();
    return QSize(width, ceilPixels(kRowExtent));
  }
  // Runs on each resize, and from the table when the layout direction flips.
  void place() {
    const double viewport = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double at = 0;
    for (std::size_t j = 0; j < _cells.size(); ++j) {
      const double extent =
          _table->_columnExtent ? std::max(0.0, _table->_columnExtent(int(j), viewport)) : 0.0;
      // Both edges are rounded from the running sum, not the width by itself, so neighbours meet
      // without gaps: three extents of 33.4 give edges 0, 33, 67, 100.
      const int begin = int(std::lround(at));
      const int end = int(std::lround(at + extent));
      const int height = _cells[j]->sizeHint().height();
      // Right to left mirrors the box, putting column 0 at the right edge.
      const QRect box = rtl ? QRect(width() - end, 0, end - begin, height)
                            : QRect(begin, 0, end - begin, height);
      KestWidget::placeBox(_cells[j], box);
      at += extent;
    }
    // Hover fill and line end with the last column, or at the row's edge if the columns overflow
    // it.
    _columnsWidth = std::min(at, viewport);
    update();
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    place();
  }
  void enterEvent(QEnterEvent *event) override {
    KestWidget::enterEvent(event);
    _table->rowEntered(_index);
  }
  void leaveEvent(QEvent *event) override {
    KestWidget::leaveEvent(event);
    _table->rowLeft(_index);
  }
  void paintEvent(QPaintEvent *) override {
    const bool hovered = _table->_hovered == _index;
    // The last row has no bottom line, so it paints only while hovered.
    const bool last = _index + 1 == _table->rowCount();
    if (!hovered && last)
      return;
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = _columnsWidth;
    const QRectF span(rtl ? width() - w : 0, 0, w, height());
    if (hovered)
      painter.fillRect(span, QColor::fromRgba(_table->_hoverColor.value()));
    if (!last)
      painter.fillRect(QRectF(span.left(), span.bottom() - 1, span.width(), 1),
                       QColor::fromRgba(_table->_lineColor.value()));
  }

private:
  KestTable *_table;
  int _index;
  std::vector<KestTableCell *> _cells;
  double _columnsWidth = 0;
};

// The scrolled content: the rows stacked, each kRowExtent high.
class KestTable::Rows : public KestWidget {
public:
  explicit Rows(KestTable *table) : _table(table) {}
  QSize sizeHint() const override {
    int width = 0;
    for (Row *row : _table->_rows)
      width = std::max(width, row->sizeHint().width());
    return QSize(width, ceilPixels(kRowExtent * double(_table->_rows.size())));
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    // Each top is rounded from the exact multiple, so a fractional extent does not add up its
    // rounding error down the table.
    for (std::size_t i = 0; i < _table->_rows.size(); ++i)
      _table->_rows[i]->setGeometry(0, int(std::lround(kRowExtent * double(i))), width(),
                                    ceilPixels(kRowExtent));
  }

private:
  KestTable *_table;
};

KestTable::KestTable(KestTableColumnExtent columnSpanExtent, QWidget *parent)
    : KestWidget(parent), _columnExtent(std::move(columnSpanExtent)),
      _view(new KestScrollView(Axis::vertical, nullptr, this)), _host(new Rows(this)) {
  KestAccessibleControl::install();
  // Scrolling moves rows under a pointer that may not move itself, so the highlight is worked out
  // again at each offset change.
  connect(_view, &KestScrollView::offsetChanged, this, [this] { hoverUnderPointer(); });
}

KestTable *KestTable::list(std::vector<std::vector<KestTableCell *>> rows,
                           KestTableColumnExtent columnSpanExtent, QWidget *parent) {
  auto *table = new KestTable(std::move(columnSpanExtent), parent);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The index is fixed here and must stay equal to the row's place in _rows, which hover and
    // painting rely on.
    auto *row = new Row(table, int(i), std::move(rows[i]));
    row->setParent(table->_host);
    table->_rows.push_back(row);
  }
  table->_view->setChild(table->_host);
  table->refresh();
  return table;
}

// In the table's coordinates, so the result shifts with scrolling; an index out of range gives a
// null rect.
QRect KestTable::rowRect(int row) const {
  if (row < 0 || row >= rowCount())
    return {};
  const Row *r = _rows[std::size_t(row)];
  return QRect(r->mapTo(this, QPoint(0, 0)), r->size());
}

void KestTable::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _hoverColor = theme->colorScheme()->muted().withOpacity(0.5);
    _lineColor = theme->colorScheme()->border();
  }
  // Rows read the colours from the table as they paint, so a repaint is enough to show new ones.
  for (Row *row : _rows)
    row->update();
  KestWidget::refresh();
}

QSize KestTable::sizeHint() const { return _host->sizeHint(); }

bool KestTable::event(QEvent *event) {
  if (event->type() == QEvent::LayoutRequest)
    updateGeometry();
  // A flip of direction leaves the row sizes alone and so brings no resize; the cells have to be
  // mirrored here.
  if (event->type() == QEvent::LayoutDirectionChange)
    for (Row *row : _rows)
      row->place();
  return KestWidget::event(event);
}

void KestTable::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _view->setGeometry(box());
}

void KestTable::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  // Later shows must not register a second client.
  if (_routed)
    return;
  _routed = true;
  KestPointerRouter::of(this)->addClient(
      this, [this](const KestPointerEvent &e, const QList<QWidget *> &) {
        _pointer = e.globalPosition;
      });
}

void KestTable::setHovered(std::optional<int> row) {
  if (row == _hovered)
    return;
  // Only the row losing the highlight and the one gaining it are repainted: going from 2 to 5
  // leaves 3 and 4 alone.
  const std::optional<int> old = std::exchange(_hovered, row);
  for (const std::optional<int> &i : {old, row})
    if (i && *i >= 0 && *i < rowCount())
      _rows[std::size_t(*i)]->update();
}

void KestTable::rowEntered(int row) {
  // Kept for rowLeft(), which compares it with the position at the time of the leave.
  _enteredAt = _pointer;
  setHovered(row);
}

// A leave while the pointer is still where it entered (something now covers
// it) keeps the highlight.
void KestTable::rowLeft(int) {
  if (_pointer != _enteredAt)
    setHovered(std::nullopt);
}

// After a scroll the row under a still pointer is another one.
void KestTable::hoverUnderPointer() {
  // A scroll moves or clears an existing highlight but does not start one.
  if (!_pointer || !_hovered)
    return;
  // The content can reach beyond the view, so a pointer outside it could still map to a row that
  // is scrolled out of sight.
  if (!_view->rect().contains(_view->mapFromGlobal(*_pointer).toPoint())) {
    setHovered(std::nullopt);
    return;
  }
  const double y = _host->mapFromGlobal(*_pointer).y();
  // Floor, unlike truncation, sends a position just above the first row to -1 and so to no row.
  const int row = int(std::floor(y / kRowExtent));
  // The entry point moves along with the new row, so a leave that follows while the pointer rests
  // does not clear the highlight.
  _enteredAt = _pointer;
  setHovered(row >= 0 && row < rowCount() ? std::optional<int>(row) : std::nullopt);
}

} // namespace kest

#include "moc_table.cpp"
