#include "app/startup/studio_screens.h"

namespace tarnwick {

// The real screens. The ones not built yet stay empty: their homes are
// empty pages and their openers do nothing.
StudioScreens StudioScreens::real() {
  StudioScreens screens;
  return screens;
}

} // namespace tarnwick
