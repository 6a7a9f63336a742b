#pragma once

#include "kest/src/utils/kest_widget.h"

#include <vector>

namespace tarnwick {

// Shows exactly one of its children, richest first: the first whose natural
// width fits the width it has, else the last. The others are hidden, so they
// are neither painted, hit nor announced.
class FirstThatFits : public kest::KestWidget {
  Q_OBJECT
public:
  explicit FirstThatFits(std::vector<QWidget *> children = {}, QWidget *parent = nullptr);

  const std::vector<QWidget *> &children() const { return _children; }
  // Takes the widgets and deletes the ones before that are not among them.
  void setChildren(std::vector<QWidget *> children);
  // The shown child; null without children.
  QWidget *chosen() const { return _chosen; }
  // The child that would be shown at `width`.
  QWidget *pick(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  // The chosen child's, so what it paints past its box is not cut.
  QMarginsF paintOverflow() const override;

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void relayout();
  std::vector<QWidget *> _children;
  QWidget *_chosen = nullptr;
};

} // namespace tarnwick
