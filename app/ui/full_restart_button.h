#pragma once

// The toolbar's full-restart button over the development server.

#include "app/dev_server/brevix_process_controller.h"
#include "app/widgets/toolbar_action_button.h"

namespace tarnwick {

inline constexpr char32_t kFullRestartIcon = 0xE4B2; // refresh-ccw-dot

class FullRestartButton : public ToolbarActionButton {
  Q_OBJECT
public:
  explicit FullRestartButton(FullRestartView *restart, QWidget *parent = nullptr);

private:
  void sync();
  FullRestartView *_restart;
};

} // namespace tarnwick
