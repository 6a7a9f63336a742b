#pragma once

#include "engine/tarnwick_engine_host.h"

#include <QString>

#include <variant>

namespace tarnwick::engine {

// Why an application could not be loaded: the library and the reason.
struct AppLoadFailure {
  QString library;
  QString reason;
  QString text() const { return library + QStringLiteral(": ") + reason; }
};

// Loads `library` and finds its entry point after checking that it was built
// for this engine version. A loaded library stays loaded for the process: its
// code may run until the very end.
std::variant<TarnwickAppMain, AppLoadFailure> loadApp(const QString &library);

} // namespace tarnwick::engine
