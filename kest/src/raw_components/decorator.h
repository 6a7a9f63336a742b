#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/border.h"
#include "kest/src/utils/shadow.h"

#include <optional>

class QPainter;

namespace kest {

// How a decorator paints, resolved from the theme's decoration, its own and
// the focus.
struct KestDecoratorLook {
  KestDecoration::Ptr decoration; // the theme's merged with the component's
  KestBorder::Ptr border;         // focused border, else the plain one
  KestBorder::Ptr ring;           // focused ring, else the plain one; null when off
  std::shared_ptr<const KestShadowDecoration> box;
  EdgeInsets borderPadding;
  EdgeInsets ringPadding;
  std::optional<KestOutwardBorderPainter> ringPainter;
  // How far the rings (either) and the shadows reach outside the box.
  EdgeInsets overflow;
};

// Paints a KestDecoration around its child: fill, border, shadows, and the
// outer ring outside the box. The box is its own box less the ring's
// padding; the child sits inside that less the border's padding.
class KestDecorator : public KestSingleChildHost {
  Q_OBJECT
public:
  explicit KestDecorator(QWidget *child = nullptr, KestDecoration::Ptr decoration = nullptr,
                         bool focused = false, QWidget *parent = nullptr);

  const KestDecoration::Ptr &decoration() const { return _decoration; }
  void setDecoration(KestDecoration::Ptr decoration);
  bool focused() const { return _focused; }
  void setFocused(bool focused);

  const KestDecoratorLook &look() const { return _look; }

  static KestDecoratorLook resolve(const KestDecoration::Ptr &theme,
                                   const KestDecoration::Ptr &decoration, bool focused,
                                   TextDirection direction);
  // Paints `look` for a widget whose box is `box`: the decoration inside the
  // ring padding, then the ring around it.
  static void paintLook(QPainter &painter, const KestDecoratorLook &look, const QRectF &box,
                        TextDirection direction);

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  KestDecoration::Ptr _decoration;
  bool _focused;
  KestDecoratorLook _look;
};

} // namespace kest
