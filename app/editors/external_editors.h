#pragma once

// Opens the open project in the coding tools it was set up for that are
// present on this computer, and tells the open-in-editor controls when the
// preview is ready.

#include "app/dev_server/brevix_process_controller.h"
#include "app/platform/windows_system.h"
#include "app/process/ide_integration.h"
#include "app/session/project_session.h"
#include "core/host/host_platform.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

struct ExternalEditor {
  QString id;    // the IdeIntegration id
  QString label; // its label
  bool operator==(const ExternalEditor &) const = default;
};

class ExternalEditorsView {
public:
  virtual ~ExternalEditorsView() = default;
  // The project's tools found here, in the platform's order.
  virtual const std::vector<ExternalEditor> &editors() const = 0;
  // True while the preview is ready.
  virtual bool ready() const = 0;
  // Opens the open project in `editor`; a failure ends in a notification.
  virtual QCoro::Task<void> open(ExternalEditor editor) = 0;
  virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The Codex app's bundle identifier, which an application named ChatGPT
// must carry to stand for it on macOS.
inline const QString kCodexBundleIdentifier = QStringLiteral("com.openai.codex");

// Everything the controller asks of the computer, each defaulting to the
// real thing; tests replace some.
struct ExternalEditorsOperations {
  HostPlatform host = currentHost();
  std::shared_ptr<WindowsSystem> windows = makeWindowsSystem();
  // The project's tools.
  std::function<QCoro::Task<std::set<IdeIntegration>>(QString folder)> readEditors = defaultReadEditors;
  // macOS: the application bundle of that name (carrying that bundle
  // identifier when one is given).
  std::function<std::optional<QString>(QString name, std::optional<QString> bundleIdentifier)> findApp =
      defaultFindApp;
  std::function<bool(QString path)> fileExists = defaultFileExists;
  // Runs program and arguments to their end: true for exit code 0, false
  // when it did not start.
  std::function<QCoro::Task<bool>(QStringList command)> launch = defaultLaunch;
  // Windows: the same with ELECTRON_RUN_AS_NODE=1 added to the environment.
  std::function<QCoro::Task<bool>(QString program, QStringList arguments)> runElectronCli =
      defaultRunElectronCli;
  // A variable of the studio's environment (LOCALAPPDATA, ProgramFiles).
  std::function<std::optional<QString>(QString name)> environment = defaultEnvironment;
  // Linux: the command's file along the studio's PATH.
  std::function<std::optional<QString>(QString command)> findCommand = defaultFindCommand;
  // Linux: whether a program handles links of the scheme (xdg-mime).
  std::function<QCoro::Task<bool>(QString scheme)> schemeRegistered = defaultSchemeRegistered;
  // Linux: starts the program to outlive the studio; false when it did not
  // start or ended with a failure within its first seconds (a launcher that
  // cannot open the folder says so at once).
  std::function<QCoro::Task<bool>(QString program, QStringList arguments)> startDetached = defaultStartDetached;

  static QCoro::Task<std::set<IdeIntegration>> defaultReadEditors(QString folder);
  static std::optional<QString> defaultFindApp(QString name, std::optional<QString> bundleIdentifier);
  static bool defaultFileExists(QString path);
  static QCoro::Task<bool> defaultLaunch(QStringList command);
  static QCoro::Task<bool> defaultRunElectronCli(QString program, QStringList arguments);
  static std::optional<QString> defaultEnvironment(QString name);
  static std::optional<QString> defaultFindCommand(QString command);
  static QCoro::Task<bool> defaultSchemeRegistered(QString scheme);
  static QCoro::Task<bool> defaultStartDetached(QString program, QStringList arguments);
};

// How one found tool opens a folder: `program` with `arguments` and, last,
// the folder itself or, with a link prefix, the link for it.
struct EditorTarget {
  enum class Via { shellOpen, electronCli, launch, startDetached };
  Via via;
  QString program;
  QStringList arguments;
  std::optional<QString> linkPrefix;
};

class ExternalEditorsController : public QObject, public ExternalEditorsView {
  Q_OBJECT
public:
  ExternalEditorsController(BrevixProcessController *process, ProjectSession *session,
                            ExternalEditorsOperations operations = {}, QObject *parent = nullptr);

  const std::vector<ExternalEditor> &editors() const override { return _editors; }
  bool ready() const override { return _ready; }
  QCoro::Task<void> open(ExternalEditor editor) override;
  QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

signals:
  void changed();

private:
  struct Found {
    std::vector<ExternalEditor> editors;
    std::map<QString, EditorTarget> targets;
  };
  static QCoro::Task<Found> find(std::shared_ptr<const ExternalEditorsOperations> operations,
                                 std::optional<QString> folder);

  void onSessionChanged();
  void onProcessChanged();
  QCoro::Task<void> resolve(std::optional<QString> folder);

  BrevixProcessController *_process;
  ProjectSession *_session;
  std::shared_ptr<const ExternalEditorsOperations> _operations;
  std::vector<ExternalEditor> _editors;
  std::map<QString, EditorTarget> _targets;
  std::optional<QString> _folder;
  bool _ready = false;
  quint64 _resolutions = 0;
};

namespace detail {

// The prefix followed by the folder percent-encoded as a URI component.
QString editorLink(const QString &prefix, const QString &folder);

// Starts program with arguments in a session of its own, so that it outlives
// the studio, and watches it for `watch`: false when it did not start or ended
// within it with a failure, true when it ended well or still runs.
QCoro::Task<bool> startWatched(QString program, QStringList arguments, std::chrono::milliseconds watch);

} // namespace detail

} // namespace tarnwick
