#include "app/startup/studio_screens.h"

#include "app/ui/toolchain/toolchain_setup_screen.h"

namespace tarnwick {

// The real screens. The ones not built yet stay empty: their homes are
// empty pages and their openers do nothing.
StudioScreens StudioScreens::real() {
  StudioScreens screens;
  screens.toolchainSetup = [](ToolchainController &toolchain) { return new ToolchainSetupScreen(&toolchain); };
  return screens;
}

} // namespace tarnwick
