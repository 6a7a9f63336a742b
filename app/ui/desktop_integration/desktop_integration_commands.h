#pragma once

// The start-up offer to add the studio to the app menu (or, when another
// copy is in the menu, to replace it or to open it), and the Help menu's
// "Add to Applications..." and "Remove from Applications...".

#include "app/platform/linux/desktop_integration_controller.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/ui/desktop_integration/add_to_applications_dialog.h"
#include "core/host/host_platform.h"

#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace tarnwick {

// True: the add offer is not made again.
inline const QString kAddToApplicationsDeclined = QStringLiteral("linux.add_to_applications_declined");

// True while the start page is the screen shown, with nothing over it.
using StillOnStartPage = std::function<bool()>;

// The offer, at most once per process and only on Linux.
class AddToApplicationsOffer {
public:
  explicit AddToApplicationsOffer(DesktopIntegrationController &controller, HostPlatform host = currentHost(),
                                  PreferencesOpener preferences = openPreferences);

  QCoro::Task<void> offerOnce(QWidget *context, StillOnStartPage stillOnStartPage);
  bool offered() const { return _offered; }

private:
  QPointer<DesktopIntegrationController> _controller;
  HostPlatform _host;
  PreferencesOpener _preferences;
  bool _offered = false;
};

// Refreshes, then offers to add a studio that is not in the menu (unless
// declined) or to settle another copy that is.
QCoro::Task<void> maybeOfferAddToApplications(QWidget *context, DesktopIntegrationController &controller,
                                              StillOnStartPage stillOnStartPage,
                                              PreferencesOpener preferences = openPreferences);
// The running copy differs from the one the menu starts: replace the older
// added one, or open the newer one and exit.
QCoro::Task<void> offerForOtherCopy(QWidget *context, DesktopIntegrationController &controller,
                                    StillOnStartPage stillOnStartPage);

QCoro::Task<void> addToApplications(QWidget *context, DesktopIntegrationController &controller);
// Sets the declined preference once confirmed, before removing, so a failed
// removal leaves it set too.
QCoro::Task<void> removeFromApplications(QWidget *context, DesktopIntegrationController &controller,
                                         PreferencesOpener preferences = openPreferences);

// The add dialog, and the toast once added; none when it went away.
QCoro::Task<std::optional<AddToApplicationsAnswer>>
showAddToApplicationsDialog(QWidget *context, DesktopIntegrationController &controller, std::optional<QString> folder,
                            bool fromMenu, bool keepsOriginal, std::optional<QString> replacedPath);

} // namespace tarnwick
