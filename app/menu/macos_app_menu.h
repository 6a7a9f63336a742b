#pragma once

#include <QMetaObject>
#include <QObject>

#include <vector>

namespace tarnwick {

class AgentController;
class BrevixProcessController;
class LogViewController;
class ProjectSession;
class ThemeController;

// The native application menu's synchroniser. Its menu is not built yet:
// it holds its listeners, and every synchronisation does nothing.
class MacAppMenu : public QObject {
  Q_OBJECT
public:
  MacAppMenu(AgentController *agent, LogViewController *logView, BrevixProcessController *process,
             ProjectSession *session, ThemeController *theme, QObject *parent = nullptr);

  void sync() {}
  void dispose();

private:
  std::vector<QMetaObject::Connection> _listeners;
};

} // namespace tarnwick
