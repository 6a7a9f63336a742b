#pragma once

#include "app/update/session_views.h"

#include <qcorotask.h>

#include <chrono>

namespace tarnwick {

struct SessionTeardownTargets {
  BrowserQuitView *browser = nullptr;
  ServerSessionView *process = nullptr;
  AgentServeView *agent = nullptr;
  SessionStopView *cloudPublish = nullptr;
};

// Stops everything the session started outside this process: the browser
// first (bounded at 5 s, an exit must not hang on it), then the server,
// the agent and a cloud publish together, waited for at most `timeout`.
// Never fails: each step's failure is logged and swallowed; stops still
// running at the time-out carry on in the background.
QCoro::Task<void> teardownSession(SessionTeardownTargets targets,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                  std::chrono::milliseconds browserQuitLimit = std::chrono::seconds(5));

} // namespace tarnwick
