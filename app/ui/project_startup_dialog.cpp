/*
 * Shows a notice while a project starts and closes it by itself once the process reports that it
 * is ready. The dialog's dismiss button, Escape and the ready phase all lead to close, which pops
 * the route with the checkbox state. The coroutine waits for that value, stores a ticked box and
 * then waits for the route to be destroyed. A caller that awaits it can therefore show the next
 * notice without the two overlapping.
 */
#include "app/ui/project_startup_dialog.h"

#include "app/ui/notice_parts_p.h"
#include "app/util/open_url.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "core/async/async.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <QPointer>

#include <chrono>
#include <memory>

namespace tarnwick {
using namespace kest;

namespace {
constexpr char32_t kPromptIcon = 0xE04D;
}

UrlOpener defaultUrlOpener() {
  return [](QUrl url) { return openLink(std::move(url)); };
}

ProjectStartupDialog::ProjectStartupDialog(BrevixProcessController &process, UrlOpener openUrl, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert,
                  .actionsMainAxisSize = MainAxisSize::max,
                  .actionsMainAxisAlignment = MainAxisAlignment::spaceBetween},
                 parent),
      _process(&process), _openUrl(std::move(openUrl)) {
  setTitle(new KestText({.text = QStringLiteral("Starting your project")}));
  auto *description = new KestFlex(Axis::vertical);
  description->flexLayout()->setMainAxisSize(MainAxisSize::min);
  description->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  description->flexLayout()->setSpacing(8);
  // Each paragraph is its own text widget, so the layout's spacing of 8 separates them.
  for (const QString &paragraph :
       {QStringLiteral("Tarnwick is building your server and app and starting them up. The first run takes a "
                       "minute or two."),
        QStringLiteral("While you wait, write down what you want to build. The Prompt Generator turns it into a "
                       "prompt for your AI editor.")})
    description->flexLayout()->addWidget(new KestText({.text = paragraph}, description));
  setDescription(description);
  setChild(new DialogBody());

  _checkbox = tarnwick::dontShowAgainBox(&_dontShowAgain, this);
  _prompt = new KestButton({.variant = KestButtonVariant::outline},
                           new KestText({.text = QStringLiteral("Prompt Generator")}), this);
  _prompt->setLeading(new KestIcon({.icon = {kPromptIcon}, .size = 16.0}));
  _prompt->setOnPressed([this] {
    // With an empty opener the press does nothing. The handler cannot await the task, so it is
    // detached under a name.
    if (_openUrl)
      detach(_openUrl(kPromptGeneratorUrl()), QStringLiteral("ProjectStartupDialog"));
  });
  _dismiss = new KestButton({}, new KestText({.text = QStringLiteral("Dismiss")}), this);
  _dismiss->setOnPressed([this] { close(); });
  setActions({_checkbox, tarnwick::buttonRow({_prompt, _dismiss}, 8, this)});
  setOnEscape([this] { close(); });

  // The dialog is the connection's context, so Qt drops the connection when the dialog is
  // destroyed.
  connect(&process, &BrevixProcessController::changed, this, [this] { onProcessChanged(); });
}

void ProjectStartupDialog::close() {
  KestRoute *route = KestRoute::maybeOf(this);
  // The process may report further changes while the notice fades, and each one in the ready phase
  // calls this again; the check keeps those calls from popping a different route. The tick is
  // passed on even when the notice closes by itself.
  if (route && route->isCurrent())
    route->navigator()->pop(_dontShowAgain);
}

void ProjectStartupDialog::onProcessChanged() {
  if (_process && _process->phase() == PreviewPhase::ready)
    close();
}

QCoro::Task<void> maybeShowProjectStartupNotice(QWidget *context, BrevixProcessController &process,
                                                UrlOpener openUrl) {
  QPointer<QWidget> alive(context);
  if (tarnwick::noticeTurnedOff(kStartupNoticeDismissedKey) || !alive)
    co_return;
  QPointer<BrevixProcessController> controller(&process);
  // The builder fills this slot and the coroutine reads it after the wait. Sharing it lets copies
  // of the builder write to the same place, and the inner QPointer turns null once the dialog is
  // destroyed.
  const auto dialog = std::make_shared<QPointer<QWidget>>();
  std::function<QWidget *(QWidget *)> builder = [controller, openUrl, dialog](QWidget *host) -> QWidget * {
    // The controller is checked when the builder runs, since it may have been destroyed after the
    // coroutine began.
    if (!controller)
      return nullptr;
    *dialog = new ProjectStartupDialog(*controller, openUrl, host);
    return *dialog;
  };
  OneShot<std::optional<bool>> shown = showAppDialog<bool>(alive, builder, std::nullopt, false);
  const std::optional<bool> result = co_await shown;
  // An absent result counts as an unticked box.
  if (result.value_or(false))
    tarnwick::turnNoticeOff(kStartupNoticeDismissedKey);
  // The result comes as the notice begins to fade: what follows it (the
  // started notice) waits until it is gone, so the two never show together.
  if (*dialog)
    if (KestRoute *route = KestRoute::maybeOf(*dialog)) {
      // The fade's length plus five seconds bounds the wait: a fade of 150 ms gives at most 5.15
      // seconds. The outcome is ignored, so the coroutine ends even if the route is still there.
      // If the dialog is already gone, there is no wait.
      const std::chrono::milliseconds fade = route->reverseTransitionDuration();
      QCoro::Task<bool> gone = waitForSignal(route, &QObject::destroyed, fade + std::chrono::seconds(5));
      co_await std::move(gone);
    }
}

} // namespace tarnwick

#include "moc_project_startup_dialog.cpp"
