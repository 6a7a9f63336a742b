#pragma once

// The studio's own menu bar inside the window (Windows and Linux) and the
// shortcuts it serves while no menu is open, also while the bar is hidden.

#include "app/platform/linux/desktop_integration.h"
#include "core/host/host_platform.h"
#include "kest/src/utils/kest_widget.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;

namespace kest {
class KestMenubar;
class KestTheme;
class KestSeparator;
} // namespace kest

namespace tarnwick {

class AgentController;
class BrevixProcessController;
class ProjectSession;
class LogViewController;
class ThemeController;

struct WindowsAppMenuBarArgs {
  HostPlatform platform = currentHost();
  ProjectSession *session = nullptr;
  BrevixProcessController *process = nullptr;
  AgentController *agent = nullptr;
  ThemeController *theme = nullptr;
  LogViewController *logView = nullptr;
  std::function<void()> onNewProject;
  std::function<void()> onCheckForUpdates;
  std::function<void()> onUninstall;
  std::function<void()> onAbout;
  std::function<bool()> canCheckForUpdates;
  std::function<std::optional<QString>()> updatesUnavailableReason;
  std::function<void(bool)> onAutomaticallyChecksChanged;
  std::function<bool()> automaticallyChecks;
  std::function<bool()> canOpenProjects;
  std::function<void()> onCreateAndApplyMigrations;
  std::function<void()> onCreateRepairMigration;
  // Objects whose `changed` signal redraws the bar, beside the session,
  // process, theme and log view.
  std::vector<QObject *> listenables;
  std::function<bool()> isCompactWindow;
  std::function<DesktopIntegrationStatus()> desktopIntegrationStatus;
  std::function<void()> onAddToApplications;
  std::function<void()> onRemoveFromApplications;
  // The URL opener of Help > Open Prompt Generator; the system's by default.
  std::function<void(QUrl)> openUrl;
};

class WindowsAppMenuBar : public kest::KestWidget {
  Q_OBJECT
public:
  // Takes `child`, the content below the bar.
  WindowsAppMenuBar(WindowsAppMenuBarArgs args, QWidget *child, QWidget *parent = nullptr);
  ~WindowsAppMenuBar() override;

  kest::KestMenubar *menubar() const { return _bar; }
  QWidget *bottomLine() const;
  QWidget *child() const { return _child; }
  // How often the menus were rebuilt; a runner-log line that changes no app
  // must not add one.
  int redraws() const { return _redraws; }

  // The shortcut of a key press: true when it matched and an action started.
  bool handleKey(const QKeyEvent &event);

  // The actions, each re-checking its own condition.
  QCoro::Task<void> newProject();
  void open();
  QCoro::Task<void> closeProject();
  void settings();
  void exit();
  void hotRestart();
  void fullRestart();
  void migrate();
  void toggleLogs();

  bool hasProject() const;
  bool canOpen() const;
  bool idle() const;
  bool canHotRestart() const;
  bool canMigrate() const;
  bool canFullRestart() const;

  // The Logs menu's signature of the runner log's client apps.
  QString signature() const;
  // Whether a landing screen shows below the bar, which then takes its look.
  bool overLanding() const { return _overLanding; }

public slots:
  // Hands the open panels their entries again and re-reads the compact flag.
  void redraw();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void refresh() override;

private:
  void listen();
  void onLogChanged();
  void followLanding();

  WindowsAppMenuBarArgs _args;
  QWidget *_strip;
  kest::KestMenubar *_bar;
  kest::KestSeparator *_line;
  // The theme around the bar: its menus' anchor.
  kest::KestTheme *_barTheme = nullptr;
  QWidget *_child;
  std::vector<std::function<std::vector<std::function<QWidget *()>>()>> _menus;
  QString _lastSignature;
  int _redraws = 0;
  bool _overLanding = false;
  // The strip's fill beside the menus.
  QColor _stripFill;
};

} // namespace tarnwick
