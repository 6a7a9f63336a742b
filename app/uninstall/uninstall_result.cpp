/*
 * Supplies two phrases, without a closing full stop, that name the Windows Settings path for
 * removing the program itself.
 */
#include "app/uninstall/uninstall_result.h"

namespace tarnwick {

const QString removeAppNow = QStringLiteral("uninstall Tarnwick from Settings \u2192 Apps \u2192 Installed apps");
const QString removeAppAfterward =
    QStringLiteral("remove the app itself from Settings \u2192 Apps \u2192 Installed apps");

} // namespace tarnwick
