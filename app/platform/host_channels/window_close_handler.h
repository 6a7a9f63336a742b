#pragma once

#include "app/platform/host_channels/exit_request.h"
#include "core/host/host_platform.h"
#include "engine/binary_messenger.h"

#include <QString>

namespace tarnwick {

// Host to application: "requestExit" (the main window was asked to close)
// and "endSession" (the desktop session is ending: a logoff on Windows, a
// signal elsewhere).
inline const QString lifecycleChannelName = QStringLiteral("dev.brevix.tarnwick/lifecycle");

// Set by the studio shell to its exit handler; awaited on "endSession". Its
// answer is not used there.
extern AppExitHandler endSessionHandler;

// True while a "requestExit" is being handled.
extern bool exitRequestRunning;

// Installs the lifecycle channel's handler for the life of the process;
// `host` words its log lines.
void installWindowCloseHandler(engine::BinaryMessenger &messenger = engine::defaultBinaryMessenger(),
                               ExitRequestBroker &broker = exitRequestBroker(), HostPlatform host = currentHost());

} // namespace tarnwick
