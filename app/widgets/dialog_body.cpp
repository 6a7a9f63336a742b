/*
 * Derives the child's bottom padding and the empty height from the theme's gap at each refresh;
 * the size hints then report the child's size or that empty height.
 */
#include "app/widgets/dialog_body.h"

#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/theme.h"

#include <algorithm>

namespace tarnwick {
using namespace kest;

DialogBody::DialogBody(QWidget *child, QWidget *parent) : KestSingleChildHost(child, parent) {
  refresh();
}

void DialogBody::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const double gap = theme->alertDialogTheme()->gap.value_or(8);
    // With the fallback gap of 8, a child gets 8 below it and an empty body is 0 high; a gap of 4
    // gives 12 and 8.
    setChildPadding(QMarginsF(0, 0, 0, child() ? std::clamp(16 - gap, 0.0, 99.0) : 0));
    _emptyHeight = ceilPixels(std::clamp(16 - 2 * gap, 0.0, 99.0));
  }
  KestSingleChildHost::refresh();
}

QSize DialogBody::sizeHint() const {
  return child() ? KestSingleChildHost::sizeHint() : QSize(0, _emptyHeight);
}

QSize DialogBody::minimumSizeHint() const {
  return child() ? KestSingleChildHost::minimumSizeHint() : QSize(0, _emptyHeight);
}

} // namespace tarnwick

#include "moc_dialog_body.cpp"
