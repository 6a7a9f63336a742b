#pragma once

#include "engine/host/plugin_registrar.h"

namespace tarnwick::standins {

// Answers "chooseDirectory" ({confirmButtonText, initialDirectory or null})
// on the channel "dev.brevix.tarnwick/file_dialog" of the registrar's
// messenger with the folder chosen in a window-modal folder dialog over the
// registrar's view, or null when it was cancelled. While one dialog is open
// a further request answers null at once.
void registerFileDialog(engine::PluginRegistrar &registrar);

} // namespace tarnwick::standins
