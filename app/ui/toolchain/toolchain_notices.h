#pragma once

// The blocking notices of the toolchain set-up: a version manager without a
// flutter shim, tools the user must update by hand, and the old copies of
// earlier versions; and the texts that say how to update a tool by hand.
#include "app/toolchain/tool_status.h"
#include "app/toolchain/toolchain_controller.h"
#include "kest/src/components/dialog.h"

#include <QPointer>
#include <qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kest {
class KestButton;
class KestFlex;
class KestText;
} // namespace kest

namespace tarnwick {

class CommandBlock;

class ToolchainController;

// What "Quit" does: `quitApp` unless a test records it.
using QuitAction = std::function<void()>;
QuitAction defaultQuitAction();

// "a", "a and b", "a, b and c"; fewer than two items joined with nothing.
QString andList(const QStringList &items);

// How the user updates the tool by hand, in one or more sentences.
QString manualUpdateMessage(const ToolStatus &status);
QString manualUpdateMessage(const ToolStatus &status, const std::optional<QString> &home);

// The command lines that update a rejected Flutter: its version manager's,
// else its own launcher's; none for a launcher the studio does not know.
// A folder name holding shell syntax is written in the literal form of
// the shell the path belongs to.
std::optional<QString> manualUpdateCommand(const ToolCandidate &candidate);
std::optional<QString> manualUpdateCommand(const ToolCandidate &candidate, const std::optional<QString> &home);

// The command a manual update shows: the system packages tool's
// "installCommand", else `manualUpdateCommand` of a wrongVersion candidate.
std::optional<QString> manualCommandFor(const ToolStatus &status);
std::optional<QString> manualCommandFor(const ToolStatus &status, const std::optional<QString> &home);

// Where the manual update dialog's commands run: PowerShell on Windows, a
// terminal elsewhere.
QString manualUpdateHint(const HostPlatform &host);

// One step of the Flutter shim notice: what to do, and the command for it.
struct FlutterShimStep {
  QString text;
  std::optional<QString> command;
};
// The steps for `wrapper`: PowerShell and the user Path on Windows, a POSIX
// shell and its profile elsewhere.
std::vector<FlutterShimStep> flutterShimSteps(FlutterWrapper wrapper, const HostPlatform &host);
// The banner after a check that still found no flutter.
QString flutterShimStillMissing(const HostPlatform &host);

// "Install system packages", "Update <tool>" or "Update your tools".
QString manualUpdateTitle(const std::vector<ToolStatus> &tools);

// True: the user chose Continue; false: the shim is found now (or the
// notice closed with nothing).
QCoro::Task<bool> showFlutterShimNotice(QWidget *context, ToolchainController *controller,
                                        QuitAction quit = defaultQuitAction());
QCoro::Task<> showManualUpdateDialog(QWidget *context, ToolchainController *controller,
                                     QuitAction quit = defaultQuitAction());
QCoro::Task<> showLegacyInstallNotice(QWidget *context);

// A notice that "Check again" closes once its need is met: a deep refresh
// of the toolchain, then the banner when the need remains.
class RecheckingNotice : public kest::KestDialog {
  Q_OBJECT
public:
  bool checking() const { return _checking; }
  bool recheckFailed() const { return _recheckFailed; }
  kest::KestButton *quitButton() const { return _quitButton; }
  kest::KestButton *checkAgainButton() const { return _checkButton; }
  QWidget *banner() const { return _banner; }

protected:
  RecheckingNotice(ToolchainController *controller, QuitAction quit, QWidget *parent);
  // The subclass places the banner and its gap, and makes the buttons of
  // its actions; "Check again" logs a failure under the given context.
  void makeQuitButton();
  void makeCheckButton(const QString &context);
  virtual void showState();
  virtual bool stillNeeded(ToolchainController &controller) const = 0;
  virtual void showStillNeeded() {}
  virtual void closeMet() = 0;

  QPointer<ToolchainController> _controller;
  bool _checking = false;
  bool _recheckFailed = false;
  kest::KestButton *_quitButton = nullptr;
  kest::KestButton *_checkButton = nullptr;
  QWidget *_banner = nullptr;
  QWidget *_bannerGap = nullptr;

private:
  QCoro::Task<> checkAgain();

  QuitAction _quit;
};

// A version manager is there but no flutter on PATH: how to add a shim,
// check again, or continue so that the studio installs its own Flutter.
class FlutterShimNotice : public RecheckingNotice {
  Q_OBJECT
public:
  FlutterShimNotice(ToolchainController *controller, QuitAction quit, QWidget *parent = nullptr);

  kest::KestButton *continueButton() const { return _continueButton; }

private:
  void showState() override;
  bool stillNeeded(ToolchainController &controller) const override;
  void closeMet() override;

  kest::KestButton *_continueButton;
};

// Tools the studio may not install or update itself: what to run, and a
// check again that closes the dialog once nothing is left.
class ManualUpdateDialog : public RecheckingNotice {
  Q_OBJECT
public:
  ManualUpdateDialog(ToolchainController *controller, QuitAction quit, QWidget *parent = nullptr);

private:
  bool stillNeeded(ToolchainController &controller) const override;
  void showStillNeeded() override { showTools(); }
  void closeMet() override;
  void showTools();

  kest::KestFlex *_column;
  kest::KestFlex *_tools = nullptr;
  std::vector<ToolId> _toolIds;
  std::vector<kest::KestText *> _messages;
  std::vector<CommandBlock *> _commands;
};

// Earlier versions' own copies of the tools are removed now.
class LegacyInstallNotice : public kest::KestDialog {
  Q_OBJECT
public:
  explicit LegacyInstallNotice(QWidget *parent = nullptr);
  kest::KestButton *continueButton() const { return _continueButton; }

private:
  kest::KestButton *_continueButton;
};

} // namespace tarnwick
