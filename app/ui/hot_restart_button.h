#pragma once

// The toolbar's hot-restart button over the runner's actions.

#include "app/dev_server/brevix_process_controller.h"
#include "app/widgets/toolbar_action_button.h"

namespace tarnwick {

inline constexpr char32_t kHotRestartIcon = 0xE1B4; // zap

class HotRestartButton : public ToolbarActionButton {
  Q_OBJECT
public:
  explicit HotRestartButton(RunnerActionsView *actions, QWidget *parent = nullptr);

  static bool available(const RunnerActionsView &actions);
  static QString tooltipFor(const RunnerActionsView &actions);

private:
  void sync();
  RunnerActionsView *_actions;
};

} // namespace tarnwick
