#pragma once

// The log pane's state: shown or hidden, which log it shows and the lowest
// level of the server log it lists. One instance for the application.

#include "app/runner/runner_protocol.h"
#include "core/util/enum.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <variant>

namespace tarnwick {

struct ServerLogSource {
  bool operator==(const ServerLogSource &) const = default;
};
struct AppLogSource {
  QString appId;
  bool operator==(const AppLogSource &) const = default;
};
using LogSource = std::variant<ServerLogSource, AppLogSource>;

size_t qHash(const ServerLogSource &, size_t seed = 0);
size_t qHash(const AppLogSource &source, size_t seed = 0);
size_t qHash(const LogSource &source, size_t seed = 0);

// A tab of the studio's left pane showing one log.
struct LogTab {
  LogSource source;
  bool operator==(const LogTab &) const = default;
};
// The app id's hash, 0 for the server.
size_t qHash(const LogTab &tab, size_t seed = 0);

#define TARNWICK_LOG_LEVEL_FILTER(V) V(debug) V(info) V(warning) V(error)
TARNWICK_ENUM(LogLevelFilter, TARNWICK_LOG_LEVEL_FILTER)
QString label(LogLevelFilter filter); // "Warning"
RunnerLogLevel runnerLogLevel(LogLevelFilter filter);

class LogViewController : public QObject {
  Q_OBJECT
public:
  explicit LogViewController(QObject *parent = nullptr) : QObject(parent) {}

  bool visible() const { return _visible; }
  const LogTab &tab() const { return _tab; }
  LogLevelFilter level() const { return _level; }

  // Each notifies only on a change.
  void setVisible(bool visible);
  void setTab(LogTab tab);
  void setLevel(LogLevelFilter level);

  // Shows the pane on that log; notifies when the tab changed or the pane
  // was hidden.
  void show(LogSource source);
  // Always notifies; answers the new value.
  bool toggleVisible();
  // The shell hides the pane whenever a project is opened.
  void projectOpened() { setVisible(false); }

signals:
  void changed();

private:
  bool _visible = false;
  LogTab _tab{ServerLogSource{}};
  LogLevelFilter _level = LogLevelFilter::debug;
};

} // namespace tarnwick
