/*
 * Drives the hot-restart button from the runner's state. Changes reported by the view lead to
 * sync(), which recomputes the look, the tooltip and the press handler together. The two static
 * functions derive their answers from the view alone, without needing a button.
 */
#include "app/ui/hot_restart_button.h"

#include "app/ui/ui_parts_p.h"
#include "core/async/async.h"

namespace tarnwick {

namespace {

bool runnerUp(const RunnerActionsView &actions) {
  return actions.client() && actions.stage() == RunnerStage::running && !actions.stopping();
}

} // namespace

HotRestartButton::HotRestartButton(RunnerActionsView *actions, QWidget *parent)
    : ToolbarActionButton({}, {}, parent), _actions(actions) {
  tarnwick::followServerView(actions, this, [this] { sync(); });
  sync();
}

bool HotRestartButton::available(const RunnerActionsView &actions) {
  return runnerUp(actions) && !actions.runningAction();
}

// The order of the checks decides what is said. A hot restart under way hides an earlier failure,
// and a failure still shows after the server has stopped, since it is tested before runnerUp().
QString HotRestartButton::tooltipFor(const RunnerActionsView &actions) {
  const std::optional<RunnerAction> running = actions.runningAction();
  if (running == RunnerAction::hotRestart)
    return QStringLiteral("Hot restarting…");
  if (actions.failedAction() == RunnerAction::hotRestart)
    return QStringLiteral("Hot restart failed: ") + actions.actionError().value_or(QString());
  if (!runnerUp(actions))
    return QStringLiteral("Hot restart — available once the server is running");
  if (!running)
    return QStringLiteral("Hot restart (Ctrl+R)");
  // Reached only while the runner is up and busy with another action, so the value is present.
  return QStringLiteral("Hot restart — waiting for ") + label(*running).toLower() + QStringLiteral(" to finish");
}

void HotRestartButton::sync() {
  const RunnerActionsView &actions = *_actions;
  setProps({.semanticsLabel = QStringLiteral("Hot Restart"),
            .icon = {kHotRestartIcon},
            .tooltip = tooltipFor(actions),
            .busy = actions.runningAction() == RunnerAction::hotRestart,
            .destructive = actions.failedAction() == RunnerAction::hotRestart});
  if (!available(actions)) {
    setOnPressed({});
    return;
  }
  setOnPressed([this] { detach(_actions->hotRestart(), QStringLiteral("Hot restart")); });
}

} // namespace tarnwick

#include "moc_hot_restart_button.cpp"
