#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/components/table.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointF>

#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestDefaultTextStyle;
class KestScrollView;

struct KestTableCellProps {
  KestTableCellVariant variant = KestTableCellVariant::cell;
  std::optional<Alignment> alignment;
  bool operator==(const KestTableCellProps &) const = default;
};

struct KestTableCellLook {
  Alignment alignment;
  double height = 48;
  EdgeInsets padding;
  TextStyle textStyle; // the variant's, in the scheme's foreground when it has no colour
  bool operator==(const KestTableCellLook &) const = default;
};

KestTableCellLook resolveTableCell(const KestTableCellProps &props, const KestTableTheme &theme,
                                   const KestColorScheme &scheme);

// One cell of a KestTable: its child at its own size inside the padding,
// aligned, under the variant's text style. It is the theme's row height
// high, from the top of its row.
class KestTableCell : public KestPropsWidget<KestTableCellProps>, public KestAccessibleControl {
  Q_OBJECT
public:
  explicit KestTableCell(QWidget *child = nullptr, Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(KestTableCellVariant, variant, setVariant)
  KEST_PROP(std::optional<Alignment>, alignment, setAlignment)

  QWidget *child() const { return _child; }
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);
  const KestTableCellLook &look() const { return _look; }

  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Cell; }

protected:
  void refresh() override;
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void place();

  QWidget *_child = nullptr;
  KestDefaultTextStyle *_textStyle;
  KestTableCellLook _look;
};

// A column's width from its index and the width the table's viewport has.
using KestTableColumnExtent = std::function<double(int column, double viewportWidth)>;

// Rows of cells, each row 48 high whatever the theme's row height, scrolled
// vertically (never sideways: columns past the viewport are cut). The row
// under the pointer is filled with the scheme's `muted` at half alpha; every
// row but the last has a line in the scheme's `border` inside its bottom
// edge. Columns run from the right for right-to-left text.
class KestTable : public KestWidget, public KestAccessibleControl {
  Q_OBJECT
public:
  static constexpr double kRowExtent = 48;

  // Takes the cells; no rows give an empty table of height 0.
  static KestTable *list(std::vector<std::vector<KestTableCell *>> rows,
                         KestTableColumnExtent columnSpanExtent, QWidget *parent = nullptr);

  int rowCount() const { return int(_rows.size()); }
  std::optional<int> hoveredRow() const { return _hovered; }
  KestScrollView *scrollView() const { return _view; }
  // The row's rect in the table's coordinates, as scrolled now.
  QRect rowRect(int row) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }
  QAccessible::Role accessibleRole() const override { return QAccessible::Table; }

protected:
  void refresh() override;
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  class Row;
  class Rows;
  KestTable(KestTableColumnExtent columnSpanExtent, QWidget *parent);
  void setHovered(std::optional<int> row);
  void rowEntered(int row);
  void rowLeft(int row);
  void hoverUnderPointer();

  KestTableColumnExtent _columnExtent;
  KestScrollView *_view;
  Rows *_host;
  std::vector<Row *> _rows;
  std::optional<int> _hovered;
  Color _hoverColor;
  Color _lineColor;
  // The pointer as the window's router last saw it, and where it was when
  // it entered the hovered row.
  std::optional<QPointF> _pointer;
  std::optional<QPointF> _enteredAt;
  bool _routed = false;
};

} // namespace kest
