#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/kest_widget.h"

#include <optional>

namespace kest {

enum class KestSeparatorVariant { vertical, horizontal };

// A thin rule inside its margin: a horizontal one is as wide as it is let
// be and `thickness` high, a vertical one `thickness` wide and as high as
// it is let be. Thickness and colour default to the theme's separator.
class KestSeparator : public KestWidget {
  Q_OBJECT
public:
  struct Props {
    EdgeInsets margin;
    std::optional<double> thickness;
    std::optional<Color> color;
    KestSeparatorVariant variant = KestSeparatorVariant::horizontal;
  };
  explicit KestSeparator(Props props, QWidget *parent = nullptr);

  const Props &props() const { return _props; }
  void setProps(Props props);
  double thickness() const { return _thickness; }
  Color color() const { return _color; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  Props _props;
  double _thickness = 1;
  Color _color;
};

} // namespace kest
