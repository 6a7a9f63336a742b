#pragma once

#include "kest/src/components/dialog.h"

#include <functional>
#include <optional>

namespace tarnwick {

// Opens the studio's ordinary dialogs: the kit dialog `builder` makes, on
// the navigator of `context`. Without a blur the dialog theme chooses it.
// Answers what showKestDialog answers: the value the dialog is closed with,
// or nothing.
template <class T>
OneShot<std::optional<T>> showAppDialog(QWidget *context,
                                        const std::function<QWidget *(QWidget *)> &builder,
                                        std::optional<double> barrierBlurSigma = {},
                                        bool barrierDismissible = true) {
  return kest::showKestDialog<T>(context, builder, barrierDismissible, barrierBlurSigma);
}

} // namespace tarnwick
