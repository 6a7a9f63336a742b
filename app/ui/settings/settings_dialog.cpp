/*
 * Wraps the tools pane in a dialog whose buttons follow the toolchain controller. Each changed()
 * signal runs rebuild(), which derives the install label and the enabled states and makes new
 * buttons only when something they show has changed. Presses are run later from the event loop, so
 * their handlers check the controller again.
 */
#include "app/ui/settings/settings_dialog.h"

#include "app/ui/toolchain/manage_tools_pane.h"
#include "app/util/format.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "core/async/async.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/text.h"

#include <QTimer>

namespace tarnwick {

namespace {

kest::KestButton *action(const QString &label, kest::KestButtonVariant variant, bool enabled, QWidget *parent,
                         std::function<void()> onPressed) {
  auto *button = new kest::KestButton({.variant = variant, .enabled = enabled},
                                      new kest::KestText({.text = label}), parent);
  button->setObjectName(label);
  // The zero timer runs the handler after the button's own press handling has returned, since the
  // handler may lead to that button being replaced or the dialog closed. `parent` is the timer's
  // context: if it is destroyed first, Qt drops the call.
  button->setOnPressed(
      [parent, onPressed = std::move(onPressed)] { QTimer::singleShot(0, parent, onPressed); });
  return button;
}

} // namespace

std::optional<QString> installActionLabel(const ToolchainController &toolchain) {
  if (toolchain.isInstalling())
    return std::nullopt;
  const std::vector<ToolStatus> tools = toolchain.toolchain().inventory().installable();
  if (tools.empty())
    return std::nullopt;
  std::vector<ToolId> ids;
  for (const ToolStatus &status : tools)
    ids.push_back(status.spec.id);
  // The plan's size counts only if the plan covers these tools; otherwise 0 leaves the size out,
  // as in "Install 3 tools".
  const std::int64_t bytes = toolchain.plan().covers(ids) ? toolchain.plan().downloadBytes() : 0;
  const QString count = tools.size() == 1 ? QStringLiteral("1 tool") : QStringLiteral("%1 tools").arg(tools.size());
  const QString size = bytes >= 1 ? QStringLiteral(" (") + formatBytes(bytes) + QLatin1Char(')') : QString();
  return QStringLiteral("Install ") + count + size;
}

SettingsDialog::SettingsDialog(ToolchainController *toolchain, QWidget *parent)
    // Wide enough for the fixed pane inside the panel's padding.
    : KestDialog({.variant = kest::KestDialogVariant::alert, .constraints = kest::BoxConstraints{0, 680}}, parent),
      _toolchain(toolchain) {
  setTitle(new kest::KestText({.text = QStringLiteral("Settings")}));
  _pane = new ManageToolsPane(toolchain);
  _pane->setFixedSize(kPaneWidth, kPaneHeight);
  setChild(new DialogBody(_pane));
  connect(toolchain, &ToolchainController::changed, this, &SettingsDialog::rebuild);
  rebuild();
}

void SettingsDialog::rebuild() {
  if (!_toolchain)
    return;
  const std::optional<QString> install = installActionLabel(*_toolchain);
  const bool installEnabled = !_toolchain->isBusy();
  const bool doneEnabled = !_toolchain->isInstalling();
  // `_done` is null on the first call, which forces a build. Without an install button a change of
  // isBusy() alone is ignored.
  if (_done && install == _builtInstall && doneEnabled == _builtDoneEnabled &&
      (!install || installEnabled == _builtInstallEnabled))
    return;
  _builtInstall = install;
  _builtDoneEnabled = doneEnabled;
  _builtInstallEnabled = installEnabled;
  std::vector<QWidget *> actions;
  _install = nullptr;
  if (install) {
    _install = action(*install, kest::KestButtonVariant::primary, installEnabled, this, [this] {
      // The state may have changed between the press and this deferred call.
      if (_toolchain && !_toolchain->isBusy())
        detach(_toolchain->installMissing(), QStringLiteral("Install tools"));
    });
    actions.push_back(_install);
  }
  _done = action(QStringLiteral("Done"), kest::KestButtonVariant::outline, doneEnabled, this, [this] {
    if (kest::KestNavigator *navigator = kest::KestNavigator::maybeOf(this))
      navigator->pop();
  });
  actions.push_back(_done);
  setActions(actions);
}

OneShot<std::optional<bool>> showSettingsDialog(QWidget *context, ToolchainController *toolchain) {
  // The controller must be alive when this builder runs. The dialog then holds it in a QPointer,
  // so rebuild() and the install press do nothing once it is gone.
  return showAppDialog<bool>(
      context, [toolchain](QWidget *route) -> QWidget * { return new SettingsDialog(toolchain, route); });
}

} // namespace tarnwick

#include "moc_settings_dialog.cpp"
