#pragma once

#include "kest/src/utils/box_border.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/theme_contract.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace kest {

// One side of a kit border. Absent colour paints transparent; absent or zero
// width means no visible side; stroke alignment -1 (inside) when absent.
struct KestBorderSide {
  std::optional<Color> color;
  std::optional<double> width;
  std::optional<double> strokeAlign;

  KestBorderSide copyWith(const KestBorderSide &patch) const;
  // The other's set values win.
  KestBorderSide merge(const KestBorderSide &other) const { return copyWith(other); }
  static std::optional<KestBorderSide> lerp(const std::optional<KestBorderSide> &a,
                                            const std::optional<KestBorderSide> &b, double t);

  // A solid toolkit side when the width is set and not 0, else a none side.
  BorderSide toBorderSide() const;

  bool operator==(const KestBorderSide &) const = default;
  QString toString() const;
};

std::size_t hashValue(const KestBorderSide &v);

#define KEST_BORDER_FIELDS(F)                                                                  \
  F(EdgeInsets, padding, insets)                                                               \
  F(BorderRadius, radius, radii)                                                               \
  F(KestBorderSide, top, borderSide)                                                           \
  F(KestBorderSide, right, borderSide)                                                         \
  F(KestBorderSide, bottom, borderSide)                                                        \
  F(KestBorderSide, left, borderSide)                                                          \
  F(double, offset, number)
KEST_THEME_FIELDS(KestBorder, KEST_BORDER_FIELDS)

class KestBoxBorder;

// The kit's border: four optional sides, corner radii, inner padding, an
// outward offset, and whether a merge combines it side by side (canMerge)
// or lets it replace the other border whole.
class KestBorder final : public contract::FlaggedRecord<KestBorder, KestBorderFields> {
public:
  using FlaggedRecord::FlaggedRecord;

  // The named arguments of `all`, in this order.
  struct AllArgs {
    std::optional<Color> color;
    std::optional<double> offset;
    std::optional<EdgeInsets> padding;
    std::optional<BorderRadius> radius;
    std::optional<double> width;
  };
  // One side of that colour and width on all four sides.
  static Ptr all(const AllArgs &args = {});
  // A border that merges onto any border as itself: no border at all.
  static Ptr none() { return create({}, false); }

  Ptr copyWith(const Fields &patch, std::optional<bool> canMerge = std::nullopt) const;
  Ptr merge(const Ptr &other) const;
  static Ptr lerp(const Ptr &a, const Ptr &b, double t);
  // At least one side with a width that is not 0 (NaN counts as not 0).
  bool hasBorder() const;
  KestBoxBorder toBorder() const;

  bool operator==(const KestBorder &other) const;
  std::size_t hash() const;
  QString toString() const;
};

// A toolkit box border whose painting also copes with rounded corners on
// borders whose sides differ: it clips the square-cornered sides to the
// rounded outline.
class KestBoxBorder : public BoxBorder {
public:
  KestBoxBorder() = default;
  explicit KestBoxBorder(const BoxBorder &border) : BoxBorder(border) {}

  // Whether the toolkit's own painting can round this border: uniform, all
  // sides none, or one colour among the visible sides and no solid side of
  // width 0.
  bool radiusSafeForSuper() const;
  void paint(QPainter &painter, const QRectF &rect, TextDirection direction,
             BoxShape shape = BoxShape::rectangle,
             const std::optional<BorderRadius> &borderRadius = std::nullopt) const;
};

// Paints a border outside a control's box, at `offset` around it (the focus
// ring of decorated controls).
class KestOutwardBorderPainter {
public:
  KestOutwardBorderPainter(KestBoxBorder border, double offset, BorderRadius borderRadius,
                           TextDirection textDirection)
      : border(std::move(border)), offset(offset), borderRadius(borderRadius),
        textDirection(textDirection) {}

  KestBoxBorder border;
  double offset;
  BorderRadius borderRadius;
  TextDirection textDirection;

  void paint(QPainter &painter, const QSizeF &size) const;
  bool shouldRepaint(const KestOutwardBorderPainter &old) const;
};

} // namespace kest
