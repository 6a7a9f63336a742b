#pragma once

// Fetches a project's packages before a new runner starts, so that a fresh
// checkout does not fail inside the runner, and checks that the framework
// package resolved. The tools' output goes to the server log.

#include "app/runner/runner_log.h"
#include "app/toolchain/tool_status.h"

#include <QString>

#include <qcorotask.h>

#include <functional>

namespace tarnwick {

// Runs `pub get` in every package of the project (or once at the root of a
// Dart workspace), one after another. Completes when done, when there was
// nothing to fetch, or when `cancelled` answered true between two fetches;
// otherwise fails with a generic error carrying the message.
QCoro::Task<void> resolveProjectDependencies(QString projectPath, std::function<bool()> cancelled,
                                             RunnerLog *log, Toolchain toolchain);

} // namespace tarnwick
