/*
 * Keeps the toolbar button in step with the full-restart view: a reported change runs sync(),
 * which sets the look first and the press handler second.
 */
#include "app/ui/full_restart_button.h"

#include "app/ui/ui_parts_p.h"
#include "core/async/async.h"

namespace tarnwick {

FullRestartButton::FullRestartButton(FullRestartView *restart, QWidget *parent)
    : ToolbarActionButton({}, {}, parent), _restart(restart) {
  tarnwick::followServerView(restart, this, [this] { sync(); });
  sync();
}

void FullRestartButton::sync() {
  const bool transitioning = _restart->isTransitioning();
  setProps({.semanticsLabel = QStringLiteral("Full Restart"),
            .icon = {kFullRestartIcon},
            .tooltip = transitioning ? QStringLiteral("Restarting the server…")
                                     : QStringLiteral("Full restart (Ctrl+Shift+R)"),
            .busy = transitioning});
  // The handler is replaced on each sync, so one set earlier cannot start a restart once
  // canRestart() is false.
  if (!_restart->canRestart()) {
    setOnPressed({});
    return;
  }
  setOnPressed([this] { detach(_restart->restart(), QStringLiteral("Full restart")); });
}

} // namespace tarnwick

#include "moc_full_restart_button.cpp"
