#include "app/ui/about_dialog.h"

#include "app/ui/ui_parts_p.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"

namespace tarnwick {

const QString kAboutSecondLine = QStringLiteral("Copyright © 2026 Brevix. All rights reserved.");

AboutTarnwickDialog::AboutTarnwickDialog(QString versionLabel, QWidget *parent)
    : KestDialog({.variant = kest::KestDialogVariant::alert}, parent), _versionLabel(std::move(versionLabel)) {
  setTitle(tarnwick::text(QStringLiteral("Tarnwick")));
  QWidget *description = tarnwick::textColumn({_versionLabel, kAboutSecondLine}, 0);
  description->setObjectName(QStringLiteral("description"));
  setDescription(description);
  setChild(new DialogBody());
  // OK pops the route without a value, so the awaited answer is empty.
  setActions({tarnwick::dialogAction(QStringLiteral("OK"), kest::KestButtonVariant::primary, this,
                               [this] { tarnwick::popWith(this); })});
}

OneShot<std::optional<bool>> showAboutTarnwick(QWidget *context, const QString &versionLabel) {
  // The label is captured by value, so the builder does not depend on the caller's string, which
  // arrives by reference.
  return showAppDialog<bool>(context, [versionLabel](QWidget *route) -> QWidget * {
    return new AboutTarnwickDialog(versionLabel, route);
  });
}

} // namespace tarnwick

#include "moc_about_dialog.cpp"
