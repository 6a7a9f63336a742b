#pragma once

#include "core/host/host_platform.h"

#include <QUrl>

#include <qcorotask.h>

namespace tarnwick {

// Opens an http or https address with the system's handler and waits for the
// handler to return (at most 30 s); starting never blocks the event loop.
// Other schemes are ignored; every failure is swallowed.
QCoro::Task<void> openUrl(QUrl url, HostPlatform host = currentHost());

// The prompt-generator page on the maker's web site.
const QUrl &kPromptGeneratorUrl();

} // namespace tarnwick
