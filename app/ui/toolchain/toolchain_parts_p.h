#pragma once

// What the toolchain screens build alike: blocking dialogs, buttons, texts
// in the kit's styles and full-width columns with pixel gaps.
#include "core/async/one_shot.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/data.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kest {
class KestButton;
class KestDialog;
class KestFlex;
class KestText;
} // namespace kest

namespace tarnwick {

// Pushes the dialog `builder` makes as a toolchain dialog: barrier blur 0,
// not dismissible by the barrier or Escape, and a guard on the page that
// refuses back requests.
OneShot<std::optional<bool>> showBlockingDialog(QWidget *context, const std::function<QWidget *(QWidget *)> &builder);

// An alert dialog (no close button) with a title and, when given, a
// description.
void setTexts(kest::KestDialog *dialog, const QString &title, const std::optional<QString> &description);

kest::KestButton *textButton(const QString &label, kest::KestButtonVariant variant, QWidget *parent);
// The 14-pixel spinner of a button that is checking again, or none.
void setChecking(kest::KestButton *button, bool checking);

// A column whose children take its width.
kest::KestFlex *fullWidthColumn(QWidget *parent = nullptr);
// The same as a dialog's body: it asks for all the width, so the dialog
// takes its widest.
kest::KestFlex *dialogColumn(QWidget *parent);
// A fixed gap of `pixels` along the flex layout around it.
QWidget *gap(int pixels);
// Texts in the kit text theme's muted style, and its small style made
// semibold.
kest::TextStyle mutedStyle(const kest::KestThemeData &theme);
kest::KestText *mutedText(const kest::KestThemeData &theme, const QString &text);
kest::KestText *smallSemiboldText(const kest::KestThemeData &theme, const QString &text);

// The long-paths sentence of Windows.
QString longPathsOffText();

} // namespace tarnwick
