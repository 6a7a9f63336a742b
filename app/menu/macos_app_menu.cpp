/*
 * Subscribes one synchroniser object to the change signals of the session, theme, server process,
 * its log and the log view. Every signal ends in sync(), and dispose() drops the subscriptions.
 */
#include "app/menu/macos_app_menu.h"

#include "app/dev_server/brevix_process_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/session/project_session.h"
#include "app/theme/theme_controller.h"

namespace tarnwick {

MacAppMenu::MacAppMenu(AgentController *, LogViewController *logView, BrevixProcessController *process,
                       ProjectSession *session, ThemeController *theme, QObject *parent)
    : QObject(parent) {
  const auto sync = [this] { this->sync(); };
  // A source passed as null is skipped, so the object also works with a subset of them.
  if (session)
    _listeners.push_back(connect(session, &ProjectSession::changed, this, sync));
  if (theme)
    _listeners.push_back(connect(theme, &ThemeController::changed, this, sync));
  if (process) {
    _listeners.push_back(connect(process, &BrevixProcessController::changed, this, sync));
    if (RunnerLog *log = process->log())
      _listeners.push_back(connect(log, &RunnerLog::changed, this, sync));
  }
  if (logView)
    _listeners.push_back(connect(logView, &LogViewController::changed, this, sync));
}

void MacAppMenu::dispose() {
  // Connections are cut by their stored handles, so a second call finds an empty list and does
  // nothing.
  for (const QMetaObject::Connection &listener : _listeners)
    disconnect(listener);
  _listeners.clear();
}

} // namespace tarnwick

#include "moc_macos_app_menu.cpp"
