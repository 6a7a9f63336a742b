#pragma once

#include "kest/src/utils/animate/effect_host.h"

namespace tarnwick {

// The body slot of a studio dialog. The kit dialog puts its gap g (the
// alert dialog theme's, whatever the variant) around the body, so the body
// adds what makes 16 up to the actions: a child gets bottom padding
// clamp(16 - g, 0, 99); without one the body is an empty box
// clamp(16 - 2g, 0, 99) high. g is read again at every refresh.
class DialogBody : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  explicit DialogBody(QWidget *child = nullptr, QWidget *parent = nullptr);

  // The height of the empty body.
  int emptyHeight() const { return _emptyHeight; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void childChanged() override { refresh(); }

private:
  int _emptyHeight = 0;
};

} // namespace tarnwick
