#pragma once

// The set-up dialog that lists the tools, installs what is missing with a
// progress bar and closes itself once the install succeeded; the error
// dialog of a failed plan or removal; the caption under install progress.
#include "app/toolchain/install_progress.h"
#include "app/toolchain/toolchain_controller.h"
#include "app/ui/toolchain/toolchain_notices.h"
#include "kest/src/components/dialog.h"

#include <QPointer>

#include <qcorotask.h>

#include <optional>

namespace kest {
class KestButton;
class KestFlex;
class KestRoute;
class KestText;
} // namespace kest

namespace tarnwick {

class DeterminateProgress;
class ErrorBanner;
class SettingsTable;
struct SettingsTableRow;

// The transfer caption while downloading, else the progress's hint.
std::optional<QString> installCaption(const InstallProgress &progress);

class ToolchainSetupDialog : public kest::KestDialog {
  Q_OBJECT
public:
  ToolchainSetupDialog(ToolchainController *controller, QuitAction quit, QWidget *parent = nullptr);

  // `_starting` or the controller's install.
  bool installing() const;
  bool closed() const { return _closed; }

  // The row of one tool: its version (or the planned change) and state.
  static SettingsTableRow rowFor(const ToolStatus &status, const ToolchainController &controller,
                                 const kest::KestThemeData &theme, QWidget *parent);

  // The plan view's parts (null in the progress view) and the progress
  // view's (null in the plan view).
  ErrorBanner *banner() const { return _banner; }
  SettingsTable *table() const { return _table; }
  kest::KestText *longPathsText() const { return _longPaths; }
  kest::KestButton *quitButton() const { return _quitButton; }
  kest::KestButton *installButton() const { return _installButton; }
  kest::KestText *statusLine() const { return _status; }
  DeterminateProgress *progressBar() const { return _progress; }
  kest::KestButton *cancelButton() const { return _cancelButton; }

private:
  void sync();
  void buildPlanView();
  void buildProgressView();
  void updatePlanView();
  void updateProgressView();
  QCoro::Task<> install();
  void closeIfComplete();
  void clearViews();

  QPointer<ToolchainController> _controller;
  QuitAction _quit;
  bool _closed = false;
  bool _starting = false;
  std::optional<bool> _shownInstalling;
  QPointer<kest::KestRoute> _route;

  kest::KestFlex *_column = nullptr;
  ErrorBanner *_banner = nullptr;
  QWidget *_bannerGap = nullptr;
  SettingsTable *_table = nullptr;
  QWidget *_longPathsGap = nullptr;
  kest::KestText *_longPaths = nullptr;
  kest::KestButton *_quitButton = nullptr;
  kest::KestButton *_installButton = nullptr;
  kest::KestText *_status = nullptr;
  DeterminateProgress *_progress = nullptr;
  kest::KestButton *_cancelButton = nullptr;
};

// Completes when the dialog closes.
QCoro::Task<> showToolchainSetupDialog(QWidget *context, ToolchainController *controller,
                                       QuitAction quit = defaultQuitAction());

// Planning the install or removing the old copies failed: the message, with
// Quit and Try again.
class ToolchainSetupErrorDialog : public kest::KestDialog {
  Q_OBJECT
public:
  ToolchainSetupErrorDialog(QString title, QString message, QuitAction quit, QWidget *parent = nullptr);
  kest::KestButton *quitButton() const { return _quitButton; }
  kest::KestButton *tryAgainButton() const { return _tryAgainButton; }

private:
  QuitAction _quit;
  kest::KestButton *_quitButton;
  kest::KestButton *_tryAgainButton;
};

QCoro::Task<> showToolchainSetupErrorDialog(QWidget *context, QString message,
                                            QString title = QStringLiteral("Could not prepare the install"),
                                            QuitAction quit = defaultQuitAction());

} // namespace tarnwick
