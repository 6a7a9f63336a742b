#pragma once

#include "kest/src/utils/kest_widget.h"

#include <QString>

#include <vector>

namespace kest {
class KestBadge;
class KestCard;
class KestTable;
class KestText;
} // namespace kest

namespace tarnwick {

// One row of a settings table: a label with an optional badge beside it,
// and an element at the right. The table takes the widgets.
struct SettingsTableRow {
  QString label;
  kest::KestBadge *badge = nullptr;
  QWidget *trailing = nullptr;
};

// A two-column table on a card: the label column takes what the status
// column's 120 pixels leave. It is as high as its rows, so it never
// scrolls; with no rows it is hidden and has no size.
class SettingsTable : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr double kStatusColumnWidth = 120;

  explicit SettingsTable(std::vector<SettingsTableRow> rows = {}, QWidget *parent = nullptr);

  // Replaces every row; the widgets of the rows before are deleted.
  void setRows(std::vector<SettingsTableRow> rows);
  int rowCount() const { return _rowCount; }

  // Column 0 is max(0, width - 120), every other column 120.
  static double columnExtent(int column, double width);

  // Null without rows.
  kest::KestCard *card() const { return _card; }
  kest::KestTable *table() const { return _table; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  int _rowCount = 0;
  kest::KestCard *_card = nullptr;
  kest::KestTable *_table = nullptr;
  std::vector<kest::KestText *> _labels;
};

} // namespace tarnwick
