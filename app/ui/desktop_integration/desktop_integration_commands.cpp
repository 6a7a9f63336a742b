/*
 * Runs the app-menu flows around the dialogs: the offer on the start page, and adding and removing
 * on the user's request. Each flow first refreshes the controller and goes by its status, then
 * gathers what the dialog must say, asks, and acts on the answer, with toasts for outcomes.
 * Widgets and controllers can disappear while a coroutine is suspended, so the flows hold them in
 * QPointers and test them again after an await. The declined preference links the flows: "never"
 * in the offer or a confirmed removal sets it, and it silences the offer to add but not the
 * request to add.
 */
#include "app/ui/desktop_integration/desktop_integration_commands.h"

#include "app/platform/host_channels/exit_request.h"
#include "app/platform/linux/running_app_image.h"
#include "app/widgets/app_dialog.h"
#include "core/host/errors.h"
#include "kest/src/components/toaster.h"
#include "kest/src/utils/text.h"

namespace tarnwick {
using kest::KestToaster;

namespace {

// Shows nothing when the toaster is null, either because none was found or because it was
// destroyed while a dialog was open.
void toast(const QPointer<KestToaster> &toaster, const QString &title, const std::optional<QString> &description = {},
           bool destructive = false) {
  if (!toaster)
    return;
  toaster->show(new kest::KestToast(new kest::KestText({.text = title}),
                                    description ? new kest::KestText({.text = *description}) : nullptr,
                                    destructive ? kest::KestToastVariant::destructive
                                                : kest::KestToastVariant::primary));
}

// A file-system failure names its path, as the integration's own steps do.
QString failureText(std::exception_ptr failure) {
  // Rethrowing is how the stored exception's type is found. A FileSystemException with a path
  // gives "message (path)", one without gives the message alone, and other types go through
  // errorText().
  try {
    std::rethrow_exception(failure);
  } catch (const FileSystemException &e) {
    return e.path().isEmpty() ? e.message() : e.message() + QStringLiteral(" (") + e.path() + QLatin1Char(')');
  } catch (...) {
    return errorText(std::current_exception());
  }
}

QPointer<KestToaster> toasterOf(QWidget *context) { return context ? KestToaster::maybeOf(context) : nullptr; }

// Opens the dialog and waits for its answer, which is empty when the route closes without a value.
// T must be the type the dialog closes with. The dialogs that run a change themselves are opened
// with dismissible false.
template <class T>
QCoro::Task<std::optional<T>> ask(QWidget *context, std::function<QWidget *(QWidget *)> builder, bool dismissible) {
  OneShot<std::optional<T>> answer = showAppDialog<T>(context, builder, std::nullopt, dismissible);
  co_return co_await answer;
}

// The folder, keepsOriginal and the replaced path the add dialog names.
struct AddFacts {
  std::optional<QString> folder;
  bool keepsOriginal = false;
  std::optional<QString> replacedPath;
};

// Asks the integration one question after another. The replaced path is filled in only when adding
// would replace another file, so an empty one means the dialog has nothing to say about it.
QCoro::Task<AddFacts> addFacts(DesktopIntegrationOperations &integration) {
  AddFacts facts;
  QCoro::Task<std::optional<QString>> folder = integration.currentFolder();
  facts.folder = co_await std::move(folder);
  QCoro::Task<bool> keeps = integration.keepsOriginal();
  facts.keepsOriginal = co_await std::move(keeps);
  QCoro::Task<bool> replaces = integration.replacesAnotherFile();
  if (co_await std::move(replaces))
    facts.replacedPath = integration.addedAppImagePath();
  co_return facts;
}

} // namespace

AddToApplicationsOffer::AddToApplicationsOffer(DesktopIntegrationController &controller, HostPlatform host,
                                               PreferencesOpener preferences)
    : _controller(&controller), _host(host), _preferences(std::move(preferences)) {}

QCoro::Task<void> AddToApplicationsOffer::offerOnce(QWidget *context, StillOnStartPage stillOnStartPage) {
  // On other hosts this returns before _offered is set.
  if (_host.os() != HostOs::linux || _offered || !_controller)
    co_return;
  // Set before the first await, so a second call made while the offer is still in progress returns
  // at once. It is not reset, whatever the answer.
  _offered = true;
  QCoro::Task<void> offering =
      maybeOfferAddToApplications(context, *_controller, std::move(stillOnStartPage), _preferences);
  co_await std::move(offering);
}

QCoro::Task<void> maybeOfferAddToApplications(QWidget *widget, DesktopIntegrationController &c,
                                              StillOnStartPage stillOnStartPage, PreferencesOpener preferences) {
  // The raw pointer and the reference say nothing about lifetime after a suspension; the guarded
  // pointers turn null when their object is destroyed.
  QPointer<QWidget> context(widget);
  QPointer<DesktopIntegrationController> controller(&c);
  QCoro::Task<void> refreshing = controller->refresh();
  co_await std::move(refreshing);
  if (!controller)
    co_return;
  // A copy already added leads to the comparison of the two versions, notAdded goes on to the
  // offer, and any other status ends here.
  switch (controller->status()) {
  case DesktopIntegrationStatus::addedByTarnwick:
    if (context) {
      QCoro::Task<void> other = offerForOtherCopy(context, *controller, std::move(stillOnStartPage));
      co_await std::move(other);
    }
    co_return;
  case DesktopIntegrationStatus::notAdded:
    break;
  default:
    co_return;
  }
  // An unset preference counts as not declined. The test comes after the switch, so having
  // declined does not suppress the dialogs about another copy.
  if (preferences()->getBool(kAddToApplicationsDeclined).value_or(false))
    co_return;
  QCoro::Task<AddFacts> asking = addFacts(controller->integration());
  const AddFacts facts = co_await std::move(asking);
  // The refresh and the questions took time, in which the user may have moved on.
  // stillOnStartPage() is asked last, right before the dialog opens.
  if (!context || !controller || !stillOnStartPage())
    co_return;
  QCoro::Task<std::optional<AddToApplicationsAnswer>> dialog = showAddToApplicationsDialog(
      context, *controller, facts.folder, false, facts.keepsOriginal, facts.replacedPath);
  // Only "never" is stored. "Not now" leaves the preference alone, so a later
  // AddToApplicationsOffer object may ask again.
  if (co_await std::move(dialog) == AddToApplicationsAnswer::never)
    preferences()->setBool(kAddToApplicationsDeclined, true);
}

// Compares the build numbers of the two copies. Running 12 against added 10 offers the
// replacement, running 10 against added 12 offers to open the added one, and equal builds show no
// dialog.
QCoro::Task<void> offerForOtherCopy(QWidget *widget, DesktopIntegrationController &c,
                                    StillOnStartPage stillOnStartPage) {
  QPointer<QWidget> context(widget);
  QPointer<DesktopIntegrationController> controller(&c);
  DesktopIntegrationOperations &integration = controller->integration();
  QCoro::Task<std::optional<OtherCopy>> asking = integration.otherCopy();
  const std::optional<OtherCopy> other = co_await std::move(asking);
  if (!other || !controller)
    co_return;
  QCoro::Task<std::optional<QString>> folderAsk = integration.currentFolder();
  const std::optional<QString> folder = co_await std::move(folderAsk);
  bool keepsOriginal = false;
  if (other->added.build < other->running.build) {
    QCoro::Task<bool> keeps = integration.keepsOriginal();
    keepsOriginal = co_await std::move(keeps);
  }
  if (!context || !controller || !stillOnStartPage())
    co_return;
  // Found before the dialog opens, so the toast that follows does not depend on the context widget
  // still being there.
  const QPointer<KestToaster> toaster = toasterOf(context);
  const AppVersion running = other->running;
  const AppVersion added = other->added;

  if (running.build > added.build) {
    // The press may come after the controller is gone. The exception then reaches the dialog's
    // run(), which shows it as a failure in the banner.
    DesktopIntegrationChange onReplace = [controller] {
      if (!controller)
        throw AppException(QStringLiteral("Tarnwick is closing."));
      return controller->add();
    };
    std::function<QWidget *(QWidget *)> builder = [=](QWidget *route) -> QWidget * {
      return new ReplaceAddedCopyDialog(running, added, onReplace, folder, keepsOriginal, route);
    };
    QCoro::Task<std::optional<bool>> replacing = ask<bool>(context, builder, false);
    // The replace dialog closes with true only after the change has succeeded, so the toast
    // reports something already done.
    if (co_await std::move(replacing) == true)
      toast(toaster, QStringLiteral("Tarnwick ") + copyVersionLabel(running, added) +
                         QStringLiteral(" is in your applications"));
  } else if (running.build < added.build) {
    std::function<QWidget *(QWidget *)> builder = [=](QWidget *route) -> QWidget * {
      return new OlderCopyDialog(running, added, route);
    };
    QCoro::Task<std::optional<bool>> opening = ask<bool>(context, builder, true);
    // Both an empty answer and false differ from true, so dismissing the dialog equals keeping
    // this copy.
    if (co_await std::move(opening) != true || !controller)
      co_return;
    std::optional<QString> failure;
    try {
      // The start of the other copy has to be arranged before the exit is requested. If it fails,
      // the flow returns after the toast and this copy stays open.
      QCoro::Task<void> starting = controller->integration().openAddedCopyAfterExit();
      co_await std::move(starting);
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    if (failure) {
      toast(toaster, QStringLiteral("Could not open the newer Tarnwick"), failure, true);
      co_return;
    }
    QCoro::Task<AppExitResponse> exiting = exitRequestBroker().requestExit();
    co_await std::move(exiting);
  }
}

// Shared by the offer and the menu command; fromMenu decides whether the dialog has "Not now" and
// the checkbox or a plain "Cancel". The answer goes back to the caller, which alone decides
// whether to store it.
QCoro::Task<std::optional<AddToApplicationsAnswer>>
showAddToApplicationsDialog(QWidget *widget, DesktopIntegrationController &c, std::optional<QString> folder,
                            bool fromMenu, bool keepsOriginal, std::optional<QString> replacedPath) {
  QPointer<QWidget> context(widget);
  QPointer<DesktopIntegrationController> controller(&c);
  // The builder copies this config, callback included, so the dialog needs nothing from this
  // function's arguments.
  AddToApplicationsDialog::Config config{
      .onAdd =
          [controller] {
            if (!controller)
              throw AppException(QStringLiteral("Tarnwick is closing."));
            return controller->add();
          },
      .folder = std::move(folder),
      .keepsOriginal = keepsOriginal,
      .replacedPath = std::move(replacedPath),
      .isOffer = !fromMenu,
  };
  std::function<QWidget *(QWidget *)> builder = [config](QWidget *route) -> QWidget * {
    return new AddToApplicationsDialog(config, route);
  };
  QCoro::Task<std::optional<AddToApplicationsAnswer>> asking = ask<AddToApplicationsAnswer>(context, builder, false);
  const std::optional<AddToApplicationsAnswer> answer = co_await std::move(asking);
  // The toaster is looked up only now, after the dialog, hence the second test of the context.
  if (answer == AddToApplicationsAnswer::added && context)
    toast(toasterOf(context), QStringLiteral("Added to your applications"));
  co_return answer;
}

// The user asked for this, so neither the declined preference nor the start page is consulted. The
// status still has to be notAdded after a fresh look.
QCoro::Task<void> addToApplications(QWidget *widget, DesktopIntegrationController &c) {
  QPointer<QWidget> context(widget);
  QPointer<DesktopIntegrationController> controller(&c);
  QCoro::Task<void> refreshing = controller->refresh();
  co_await std::move(refreshing);
  if (!controller || controller->status() != DesktopIntegrationStatus::notAdded)
    co_return;
  QCoro::Task<AddFacts> asking = addFacts(controller->integration());
  const AddFacts facts = co_await std::move(asking);
  if (!context || !controller)
    co_return;
  QCoro::Task<std::optional<AddToApplicationsAnswer>> dialog = showAddToApplicationsDialog(
      context, *controller, facts.folder, true, facts.keepsOriginal, facts.replacedPath);
  // The answer is not needed: showAddToApplicationsDialog() has shown the success toast, and
  // failures appear in the dialog.
  co_await std::move(dialog);
}

QCoro::Task<void> removeFromApplications(QWidget *widget, DesktopIntegrationController &c,
                                         PreferencesOpener preferences) {
  QPointer<QWidget> context(widget);
  QPointer<DesktopIntegrationController> controller(&c);
  QCoro::Task<void> refreshing = controller->refresh();
  co_await std::move(refreshing);
  if (!controller)
    co_return;
  // Read after the refresh, as the dialog names this path as the place where the file stays.
  // Without a path there is no dialog.
  const std::optional<QString> path = controller->integration().addedAppImagePath();
  if (controller->status() != DesktopIntegrationStatus::addedByTarnwick || !path || !context)
    co_return;
  std::function<QWidget *(QWidget *)> builder = [path](QWidget *route) -> QWidget * {
    return new RemoveFromApplicationsDialog(*path, route);
  };
  QCoro::Task<std::optional<bool>> confirming = ask<bool>(context, builder, true);
  if (co_await std::move(confirming) != true || !context || !controller)
    co_return;
  const QPointer<KestToaster> toaster = toasterOf(context);
  // Recorded before the removal runs, so the start page offer stays silent whether or not the
  // removal succeeds.
  preferences()->setBool(kAddToApplicationsDeclined, true);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> removing = controller->remove();
    co_await std::move(removing);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (failure)
    toast(toaster, QStringLiteral("Could not remove Tarnwick from your applications"), failure, true);
  else
    toast(toaster, QStringLiteral("Removed from your applications"));
}

} // namespace tarnwick
