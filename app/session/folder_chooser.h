#pragma once

// The platform's folder chooser, and the application's end of the host
// program's file-dialog channel that provides it.

#include "engine/binary_messenger.h"

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace tarnwick {

// Confirm-button label and optional initial folder; answers the chosen
// folder or none.
using FolderChooser =
    std::function<QCoro::Task<std::optional<QString>>(QString confirmLabel, std::optional<QString> initialFolder)>;

// Application to host: "chooseDirectory" with {confirmButtonText,
// initialDirectory or null}, answered with the folder or null.
inline const QString fileDialogChannelName = QStringLiteral("dev.brevix.tarnwick/file_dialog");

// Asks the host program over `messenger`, which must outlive the chooser.
// No handler on the host's side or an error reply is logged and answers
// none, as a cancelled dialog does.
FolderChooser channelFolderChooser(engine::BinaryMessenger &messenger);

} // namespace tarnwick
