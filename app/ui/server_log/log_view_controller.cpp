/*
 * Changes the log pane's state and turns its values into hashes, labels and runner levels. The
 * setters and show() compare first and return silently when nothing would change, while
 * toggleVisible() flips and notifies on every call. The new state is stored before changed() goes
 * out; the signal carries no values, so listeners read them back through the getters.
 */
#include "app/ui/server_log/log_view_controller.h"

namespace tarnwick {

size_t qHash(const ServerLogSource &, size_t seed) { return seed; }
size_t qHash(const AppLogSource &source, size_t seed) { return qHash(source.appId, seed); }
size_t qHash(const LogSource &source, size_t seed) {
  // Only the held alternative is hashed, not which one it is: the server source gives back the
  // seed itself.
  return std::visit([seed](const auto &s) { return qHash(s, seed); }, source);
}
size_t qHash(const LogTab &tab, size_t seed) {
  const auto *app = std::get_if<AppLogSource>(&tab.source);
  return app ? qHash(app->appId, seed) : 0;
}

QString label(LogLevelFilter filter) {
  switch (filter) {
  case LogLevelFilter::debug:
    return QStringLiteral("Debug");
  case LogLevelFilter::info:
    return QStringLiteral("Info");
  case LogLevelFilter::warning:
    return QStringLiteral("Warning");
  case LogLevelFilter::error:
    return QStringLiteral("Error");
  }
  return {};
}

RunnerLogLevel runnerLogLevel(LogLevelFilter filter) {
  switch (filter) {
  case LogLevelFilter::debug:
    return RunnerLogLevel::debug;
  case LogLevelFilter::info:
    return RunnerLogLevel::info;
  case LogLevelFilter::warning:
    return RunnerLogLevel::warning;
  case LogLevelFilter::error:
    return RunnerLogLevel::error;
  }
  // Reached only by a value outside the enumeration; debug lists the most.
  return RunnerLogLevel::debug;
}

void LogViewController::setVisible(bool visible) {
  if (visible == _visible)
    return;
  _visible = visible;
  emit changed();
}

void LogViewController::setTab(LogTab tab) {
  if (tab == _tab)
    return;
  _tab = std::move(tab);
  emit changed();
}

void LogViewController::setLevel(LogLevelFilter level) {
  if (level == _level)
    return;
  _level = level;
  emit changed();
}

void LogViewController::show(LogSource source) {
  if (_tab.source == source && _visible)
    return;
  // Both fields are set before the one signal, so no listener sees the new tab on a still hidden
  // pane.
  _tab.source = std::move(source);
  _visible = true;
  emit changed();
}

bool LogViewController::toggleVisible() {
  _visible = !_visible;
  emit changed();
  return _visible;
}

} // namespace tarnwick

#include "moc_log_view_controller.cpp"
