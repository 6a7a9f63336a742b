/*
 * Makes the widgets the toolchain dialogs share. A dialog is pushed through showBlockingDialog(),
 * which puts a guard on the page the caller's builder returns; the page then fills itself with
 * setTexts(), a column and text buttons from here. Both column helpers set up the flex layout
 * alike and differ only in the width they ask for. The text helpers work out their style from the
 * theme passed in.
 */
#include "app/ui/toolchain/toolchain_parts_p.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/spinner.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/text.h"

namespace tarnwick {
using namespace kest;

OneShot<std::optional<bool>> showBlockingDialog(QWidget *context, const std::function<QWidget *(QWidget *)> &builder) {
  // The lambda keeps its own copy of the builder, so the caller's function need not outlive this
  // call. The dialogs still close themselves, through the navigator's pop().
  return showKestDialog<bool>(
      context,
      [builder](QWidget *host) {
        QWidget *page = builder(host);
        new KestPopGuard(page, false);
        return page;
      },
      false, 0.0);
}

// Makes new text widgets on each call, so the set-up dialog can call it again when it changes
// views. Without a description the second text is null and is not refreshed.
void setTexts(KestDialog *dialog, const QString &title, const std::optional<QString> &description) {
  auto *heading = new KestText({.text = title});
  auto *text = description ? new KestText({.text = *description}) : nullptr;
  dialog->setTitle(heading);
  dialog->setDescription(text);
  // The dialog styles them through providers on the texts themselves,
  // which texts made after the dialog's own refresh read only when asked.
  KestWidget::refreshSubtree(heading);
  if (text)
    KestWidget::refreshSubtree(text);
}

KestButton *textButton(const QString &label, KestButtonVariant variant, QWidget *parent) {
  return new KestButton({.variant = variant}, new KestText({.text = label}), parent);
}

void setChecking(KestButton *button, bool checking) {
  button->setEnabledProp(!checking);
  button->setLeading(checking ? new KestSpinner({.size = 14}, button) : nullptr);
}

namespace {

// Asks for 8388607 pixels, half of Qt's widget limit of 16777215, so the space around it decides
// the width. The height stays that of the children.
class WideColumn final : public KestFlex {
public:
  explicit WideColumn(QWidget *parent) : KestFlex(Axis::vertical, parent) {}
  QSize sizeHint() const override { return QSize(QWIDGETSIZE_MAX / 2, KestFlex::sizeHint().height()); }
};

// The minimal main axis keeps the column as tall as its children need, while the cross axis
// stretches them to its width. It returns its argument so that a new column can be wrapped in the
// call.
KestFlex *stretching(KestFlex *column) {
  column->flexLayout()->setMainAxisSize(MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return column;
}

} // namespace

KestFlex *fullWidthColumn(QWidget *parent) { return stretching(new KestFlex(Axis::vertical, parent)); }

KestFlex *dialogColumn(QWidget *parent) { return stretching(new WideColumn(parent)); }

// KestGap counts in steps of four pixels: 12 becomes 3.0. Dividing by 4.0 keeps fractions, so 14
// becomes 3.5.
QWidget *gap(int pixels) { return new KestGap(pixels / 4.0); }

TextStyle mutedStyle(const KestThemeData &theme) {
  // The kit's muted style names no colour of its own.
  TextStyle style = theme.textTheme()->muted();
  style.color = theme.colorScheme()->mutedForeground();
  return style;
}

KestText *mutedText(const KestThemeData &theme, const QString &text) {
  return new KestText({.text = text, .style = mutedStyle(theme)});
}

KestText *smallSemiboldText(const KestThemeData &theme, const QString &text) {
  return new KestText({.text = text, .style = semibold(theme.textTheme()->small())});
}

QString longPathsOffText() {
  return QStringLiteral("Long paths are turned off on this PC, so builds in deeply nested folders can fail. To turn "
                        "them on, go to Settings → System → For developers → Enable long paths.");
}

} // namespace tarnwick
