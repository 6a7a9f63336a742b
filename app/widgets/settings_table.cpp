/*
 * Lays out settings rows as a two-column table on a card, and builds both afresh whenever the rows
 * are replaced. setRows turns the rows into cells, keeps pointers to the label texts, and puts the
 * table in a box whose height is the row count times the theme's row height. The card's size hint
 * passes that height on to this widget's own. refresh restyles the kept labels from the theme, and
 * resizeEvent stretches the card over the widget. Without rows there is no card, and the size hint
 * is zero.
 */
#include "app/widgets/settings_table.h"

#include "kest/src/components/badge.h"
#include "kest/src/components/card.h"
#include "kest/src/components/table.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/theme/components/table.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QResizeEvent>

#include <algorithm>

namespace tarnwick {
using namespace kest;

namespace {

// A missing theme and a theme that names no row height both end at the kit's own extent.
double rowHeightAt(const QWidget *widget) {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(widget, false);
  return theme ? theme->tableTheme()->rowHeight.value_or(KestTable::kRowExtent) : KestTable::kRowExtent;
}

// The table's box: as wide as it is offered, the rows' height high.
class TableBox final : public KestWidget {
public:
  TableBox(KestTable *table, int rows, QWidget *parent) : KestWidget(parent), _table(table), _rows(rows) {
    table->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Width 0 leaves the width to the expanding policy. The theme is read on each call, so no height
  // is stored that could go stale: 3 rows at 40 give 120.
  QSize sizeHint() const override { return QSize(0, ceilPixels(rowHeightAt(this) * _rows)); }
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    KestWidget::placeBox(_table, box());
  }

private:
  KestTable *_table;
  int _rows;
};

// The label in the muted style, cut to one line, then the badge 6 pixels on.
QWidget *labelCell(const SettingsTableRow &row, KestText *label) {
  auto *line = new KestFlex(Axis::horizontal);
  line->flexLayout()->setMainAxisSize(MainAxisSize::min);
  // Loose fit lets a short label keep its own width, so the badge follows the text directly; a
  // long one is held to the space left and ends in an ellipsis.
  line->flexLayout()->addWidget(label, 1, FlexFit::loose);
  if (row.badge) {
    line->flexLayout()->addWidget(new KestGap(1.5));
    line->flexLayout()->addWidget(row.badge);
  }
  return line;
}

} // namespace

SettingsTable::SettingsTable(std::vector<SettingsTableRow> rows, QWidget *parent) : KestWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setRows(std::move(rows));
}

double SettingsTable::columnExtent(int column, double width) {
  // A width of 500 gives 380 and 120; a width of 100 gives column 0 nothing instead of -20.
  return column == 0 ? std::max(0.0, width - kStatusColumnWidth) : kStatusColumnWidth;
}

void SettingsTable::setRows(std::vector<SettingsTableRow> rows) {
  // The old cells go with the card, so the label pointers are cleared with it. A badge or trailing
  // widget of the previous rows must not be handed in again: it is gone before the new cells are
  // built.
  delete _card;
  _card = nullptr;
  _table = nullptr;
  _labels.clear();
  _rowCount = int(rows.size());
  if (rows.empty()) {
    setVisible(false);
    updateGeometry();
    return;
  }
  std::vector<std::vector<KestTableCell *>> cells;
  for (const SettingsTableRow &row : rows) {
    auto *status = new KestTableCell(row.trailing, {.variant = KestTableCellVariant::cell,
                                                    .alignment = alignment::centerRight});
    auto *label = new KestText({.text = row.label, .maxLines = 1, .softWrap = false, .overflow = TextOverflow::ellipsis});
    _labels.push_back(label);
    cells.push_back({new KestTableCell(labelCell(row, label), {.variant = KestTableCellVariant::cell}), status});
  }
  _table = KestTable::list(std::move(cells), &SettingsTable::columnExtent);
  _card = new KestCard({.padding = EdgeInsets::all(0), .clipBehavior = Clip::antiAlias},
                       new TableBox(_table, _rowCount, nullptr), nullptr, this);
  _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt keeps a child hidden when it is added to a parent that is already visible, so the card
  // needs an explicit show.
  _card->show();
  setVisible(true);
  // The new labels have no muted style until this runs.
  refresh();
  // Replacing rows may leave this widget's size as it was, and then no resize event would come to
  // place the new card.
  KestWidget::placeBox(_card, box());
}

QSize SettingsTable::sizeHint() const {
  if (!_card)
    return QSize(0, 0);
  return QSize(0, _card->sizeHint().height());
}

QSize SettingsTable::minimumSizeHint() const { return sizeHint(); }

void SettingsTable::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    // The kit's muted style names no colour of its own.
    TextStyle muted = theme->textTheme()->muted();
    muted.color = theme->colorScheme()->mutedForeground();
    for (KestText *label : _labels)
      label->setStyle(muted);
  }
  KestWidget::refresh();
}

void SettingsTable::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  if (_card)
    KestWidget::placeBox(_card, box());
}

} // namespace tarnwick

#include "moc_settings_table.cpp"
