/*
 * A themed badge holding one optional child widget. Props and theme are resolved into a stored
 * look on refresh, and size, padding, text style, cursor and fill come from it, so a prop change
 * shows only once a refresh has run.
 */
#pragma once

#include "kest/src/components/component_looks.h"
#include "kest/src/utils/kest_widget.h"

class QEnterEvent;

namespace kest {

class KestDefaultTextStyle;

// A small pill with a label that changes its fill while the pointer is over
// it.
class KestBadge : public KestPropsWidget<KestBadgeProps> {
  Q_OBJECT
public:
  explicit KestBadge(Props props = {}, QWidget *child = nullptr, QWidget *parent = nullptr);

  KEST_PROP(KestBadgeVariant, variant, setVariant)
  KEST_PROP(std::optional<Color>, backgroundColor, setBackgroundColor)
  KEST_PROP(std::optional<Color>, hoverBackgroundColor, setHoverBackgroundColor)
  KEST_PROP(std::optional<Color>, foregroundColor, setForegroundColor)

  QWidget *child() const { return _child; }
  // Takes `child` and deletes the one before.
  void setChild(QWidget *child);

  const KestBadgeLook &look() const { return _look; }
  bool isHovered() const { return _hovered; }

  QSize sizeHint() const override;
  // Equal to the hint, so a layout has no smaller size to squeeze the badge to.
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void enterEvent(QEnterEvent *) override;
  void leaveEvent(QEvent *) override;

private:
  void placeChild();
  void setHovered(bool hovered);

  // Keeps its last value when a refresh finds no theme.
  KestBadgeLook _look;
  QWidget *_child = nullptr;
  // Stays null until the constructor's merge returns.
  KestDefaultTextStyle *_textStyle = nullptr;
  bool _hovered = false;
};

} // namespace kest
