/*
 * Builds the blocking toolchain dialogs and the message texts and shell commands they show. The
 * text helpers turn a tool's best rejected candidate into a sentence and, where one is known, a
 * command that suits its path. Two dialogs share a recheck cycle: the button starts a deep refresh
 * on the controller, then the subclass's stillNeeded() decides between showing the failure banner
 * and closing through closeMet(). The base class works on a banner, gap and button that the
 * subclass constructor supplies, so these must exist before the first showState(). The show
 * functions are coroutines that resume when their dialog is answered.
 */
#include "app/ui/toolchain/toolchain_notices.h"

#include "app/platform/host_channels/process_exit.h"
#include "app/ui/toolchain/toolchain_parts_p.h"
#include "app/util/format.h"
#include "app/widgets/command_block.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/error_banner.h"
#include "core/async/async.h"
#include "core/host/host_platform.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnwick {
using namespace kest;

namespace {

// Characters that PowerShell or a POSIX shell read as syntax in a bare or
// double-quoted word.
bool hasShellSyntax(const QString &text) {
  // A space is not in this set, because quoting alone deals with it. Callers test for syntax first
  // and for spaces second.
  static const QString syntax = QStringLiteral("$`'\";&|,(){}*?[");
  return std::any_of(text.begin(), text.end(), [](QChar c) { return syntax.contains(c); });
}

// The text as one literal word: single quotes, each ' doubled for
// PowerShell, written as '\'' for a POSIX shell.
QString literalWord(const QString &text, bool powerShell) {
  QString inner = text;
  // A single-quoted word has no escape in a POSIX shell, so the quote is closed, an escaped ' is
  // written and the quote is opened again: it's becomes 'it'\''s'. PowerShell reads a doubled
  // quote as one, giving 'it''s'.
  inner.replace(QLatin1Char('\''), powerShell ? QStringLiteral("''") : QStringLiteral("'\\''"));
  return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

std::vector<FlutterWrapper> managersOf(const ToolchainInventory &inventory) {
  // With no manager recorded, both are returned, so the notice still has steps to show and the
  // description never lacks a name.
  if (!inventory.flutterWrappers.empty())
    return inventory.flutterWrappers;
  return {FlutterWrapper::fvm, FlutterWrapper::puro};
}

QString shimDescription(const std::vector<FlutterWrapper> &managers) {
  QStringList labels;
  for (const FlutterWrapper wrapper : managers)
    labels << label(wrapper);
  const QString names = labels.join(QStringLiteral(" and "));
  // The count sets the grammar in two places: one manager gives "needs ... hands off to it", two
  // give "need ... hands off to them".
  const bool one = managers.size() == 1;
  return QStringLiteral("Tarnwick found ") + names +
         QStringLiteral(", but no flutter command on your PATH. Tarnwick, the Brevix CLI and your editors all run "
                        "flutter, so ") +
         names + QLatin1Char(' ') + (one ? QStringLiteral("needs") : QStringLiteral("need")) +
         QStringLiteral(" a flutter that hands off to ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
         QLatin1Char('.');
}

KestThemeData::Ptr themeAt(const QWidget *widget) { return KestTheme::of(widget, false); }

} // namespace

QuitAction defaultQuitAction() {
  return [] { quitApp(); };
}

QString andList(const QStringList &items) {
  // The early return also keeps last() from being called on an empty list. For a, b, c the first
  // two are joined as "a, b", then " and c" is added.
  if (items.size() < 2)
    return items.join(QString());
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QString manualUpdateMessage(const ToolStatus &status) { return manualUpdateMessage(status, homeDirectory()); }

QString manualUpdateMessage(const ToolStatus &status, const std::optional<QString> &home) {
  // Three wordings follow: system packages, a wrong version or channel, and any other rejection
  // with its reason. The system packages case comes first because its details are package lists
  // and not a version or folder.
  const ToolSpec &spec = status.spec;
  const std::optional<ToolCandidate> rejected = status.bestRejected();
  if (spec.id == ToolId::systemPackages) {
    const auto detail = [&](const char *key) {
      return rejected ? rejected->detail(QString::fromLatin1(key)) : std::nullopt;
    };
    // SkipEmptyParts matters here: splitting an empty string would otherwise give one empty item,
    // and the count below would read it as one missing package.
    const QStringList missing = detail("missing").value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool one = missing.size() == 1;
    QString extra;
    // The package manager sentence is added only when the candidate has no "installCommand". With
    // one, manualCommandFor() returns that command for display beside this message, and the
    // sentence would repeat it. A "packages" value of "a b" is written as "a, b".
    if (!detail("installCommand"))
      extra = QStringLiteral(" Install ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
              QStringLiteral(" with your distribution's package manager: ") +
              detail("packages").value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QStringLiteral(", ")) +
              QLatin1Char('.');
    return QStringLiteral("Flutter needs ") + andList(missing) + QStringLiteral(", and ") +
           (one ? QStringLiteral("it is") : QStringLiteral("they are")) + QStringLiteral(" not installed.") + extra;
  }
  // Stays empty when there is no rejected candidate or it has no install folder, so the sentences
  // below read correctly with or without a location.
  const QString where =
      rejected && rejected->installDir ? QStringLiteral(" in ") + prettyPath(*rejected->installDir, home) : QString();
  if (rejected && rejected->fitness == ToolFitness::wrongVersion) {
    // A candidate without a channel detail is treated as stable, so its version is named. A
    // channel of "beta" gives "is on the beta channel" instead, since there the channel is what
    // has to change, whatever the version.
    const std::optional<QString> channel = rejected->detail(QStringLiteral("channel"));
    const QString state = !channel || *channel == QLatin1String("stable")
                              ? QStringLiteral("is ") + (rejected->version ? rejected->version->toString() : QString())
                              : QStringLiteral("is on the ") + *channel + QStringLiteral(" channel");
    // The closing advice appears exactly when manualUpdateCommand() has nothing to offer. Both
    // calls get the same home, so the message and the command shown with it agree.
    return spec.displayName + where + QLatin1Char(' ') + state + QStringLiteral(", and Tarnwick needs ") +
           spec.accepts.source() + QStringLiteral(" on the stable channel.") +
           (manualUpdateCommand(*rejected, home) ? QString() : QStringLiteral(" Update it with the tool that manages it."));
  }
  const QString reason = rejected && rejected->reason ? *rejected->reason : QStringLiteral("unknown");
  return spec.displayName + where + QStringLiteral(" cannot be used: ") + reason + QLatin1Char('.');
}

std::optional<QString> manualUpdateCommand(const ToolCandidate &candidate) {
  return manualUpdateCommand(candidate, homeDirectory());
}

std::optional<QString> manualUpdateCommand(const ToolCandidate &candidate, const std::optional<QString> &home) {
  const QString root = candidate.installDir.value_or(QString());
  // The path's own separator picks the shell, not the host, so the result depends on the candidate
  // and home alone. One backslash is enough to select PowerShell quoting.
  const bool windowsPath = root.contains(QLatin1Char('\\'));
  const std::optional<FlutterWrapper> manager = flutterWrapperFor(root);
  // A copy owned by a version manager is updated through that manager, so these cases come before
  // the copy's own launcher is considered. An empty optional equals neither value and falls
  // through.
  if (manager == FlutterWrapper::fvm)
    return QStringLiteral("fvm install stable\nfvm global stable");
  if (manager == FlutterWrapper::puro) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = root.split(separators);
    // The environment name is the folder after the last "envs", so an earlier folder of that name
    // does no harm. For /home/a/.puro/envs/work/flutter the index is 4 and the name is "work",
    // giving "puro upgrade work". A path that ends at "envs", with or without a trailing
    // separator, yields no command.
    const qsizetype envs = segments.lastIndexOf(QStringLiteral("envs"));
    if (envs < 0 || envs + 1 >= segments.size() || segments[envs + 1].isEmpty())
      return std::nullopt;
    const QString name = segments[envs + 1];
    return QStringLiteral("puro upgrade ") + (hasShellSyntax(name) ? literalWord(name, windowsPath) : name);
  }
  // The commands below run bin/flutter under the install folder, so a candidate that reports a
  // launcher gets none.
  if (candidate.launcher())
    return std::nullopt;

  QString flutter;
  if (windowsPath) {
    flutter = root + QStringLiteral("\\bin\\flutter.bat");
    // Syntax is tested before spaces because double quotes still let PowerShell expand $ and the
    // backtick, while single quotes do not. A quoted path needs the & call operator, or PowerShell
    // would take it as a string value: C:\my apps\flutter becomes & "C:\my
    // apps\flutter\bin\flutter.bat".
    if (hasShellSyntax(flutter))
      flutter = QStringLiteral("& ") + literalWord(flutter, true);
    else if (flutter.contains(QLatin1Char(' ')))
      flutter = QStringLiteral("& \"") + flutter + QLatin1Char('"');
  } else {
    const QString pretty = prettyPath(root, home);
    // Both quoted forms use the full root, because a shell does not expand ~ inside quotes. The
    // space test looks at the pretty path, since that is the text the unquoted form prints.
    if (hasShellSyntax(root))
      flutter = literalWord(root + QStringLiteral("/bin/flutter"), false);
    else if (pretty.contains(QLatin1Char(' ')))
      flutter = QLatin1Char('"') + root + QStringLiteral("/bin/flutter\"");
    else
      flutter = pretty + QStringLiteral("/bin/flutter");
  }
  QStringList lines;
  // "flutter upgrade" follows the current channel, so the switch to stable has to come first. A
  // candidate on "beta" gets two lines, channel stable and then upgrade; one on stable, or with no
  // channel detail, gets the upgrade line alone.
  const std::optional<QString> channel = candidate.detail(QStringLiteral("channel"));
  if (channel && *channel != QLatin1String("stable"))
    lines << flutter + QStringLiteral(" channel stable");
  lines << flutter + QStringLiteral(" upgrade");
  return lines.join(QLatin1Char('\n'));
}

std::optional<QString> manualCommandFor(const ToolStatus &status) { return manualCommandFor(status, homeDirectory()); }

std::optional<QString> manualCommandFor(const ToolStatus &status, const std::optional<QString> &home) {
  const std::optional<ToolCandidate> rejected = status.bestRejected();
  if (!rejected)
    return std::nullopt;
  if (status.spec.id == ToolId::systemPackages)
    return rejected->detail(QStringLiteral("installCommand"));
  // Other rejections have no command. Their reason is still given by manualUpdateMessage().
  if (rejected->fitness == ToolFitness::wrongVersion)
    return manualUpdateCommand(*rejected, home);
  return std::nullopt;
}

QString manualUpdateTitle(const std::vector<ToolStatus> &tools) {
  // all_of is true for an empty list, so front() below is reached only with exactly one tool.
  if (std::all_of(tools.begin(), tools.end(), [](const ToolStatus &s) { return s.spec.id == ToolId::systemPackages; }))
    return QStringLiteral("Install system packages");
  if (tools.size() == 1)
    return QStringLiteral("Update ") + tools.front().spec.displayName;
  return QStringLiteral("Update your tools");
}

// ---- notices that check again

RecheckingNotice::RecheckingNotice(ToolchainController *controller, QuitAction quit, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _controller(controller), _quit(std::move(quit)) {}

void RecheckingNotice::makeQuitButton() {
  // The button is stored and not placed. The subclass passes it to setActions(), and can make
  // buttons of its own between this call and makeCheckButton().
  _quitButton = textButton(QStringLiteral("Quit"), KestButtonVariant::outline, this);
  _quitButton->setOnPressed([this] { _quit(); });
}

void RecheckingNotice::makeCheckButton(const QString &context) {
  _checkButton = textButton(QStringLiteral("Check again"), KestButtonVariant::primary, this);
  // The click handler cannot wait for the coroutine, so it is detached. The context is captured by
  // value because the handler outlives this call.
  _checkButton->setOnPressed([this, context] { detach(checkAgain(), context); });
}

void RecheckingNotice::showState() {
  // Redraws everything from the two flags, so callers change the flags first and then call this.
  // The banner, its gap and the check button must already be set.
  _banner->setVisible(_recheckFailed);
  _bannerGap->setVisible(_recheckFailed);
  setChecking(_checkButton, _checking);
}

QCoro::Task<> RecheckingNotice::checkAgain() {
  // The dialog or the controller can be destroyed while the refresh is suspended. Both are watched
  // from local QPointers, because reading a member such as _controller after the dialog is gone
  // would itself be invalid.
  QPointer<RecheckingNotice> self(this);
  QPointer<ToolchainController> controller = _controller;
  // A second click during a running check returns here, so at most one refresh per notice is in
  // progress.
  if (_checking || !controller)
    co_return;
  _checking = true;
  // Hides the banner of the previous attempt while the new one runs.
  _recheckFailed = false;
  showState();
  QCoro::Task<> refresh = controller->refreshDeep();
  co_await refresh;
  // No member may be touched between the co_await and this test.
  if (!self || !controller)
    co_return;
  if (stillNeeded(*controller)) {
    // The flags are set before the redraw, and showStillNeeded() runs first so that the banner
    // appears together with up-to-date contents. When the need is met, _checking stays true, which
    // keeps the buttons in their busy state while the notice closes.
    _checking = false;
    _recheckFailed = true;
    showStillNeeded();
    showState();
  } else {
    closeMet();
  }
}

// ---- the Flutter shim notice

FlutterShimNotice::FlutterShimNotice(ToolchainController *controller, QuitAction quit, QWidget *parent)
    : RecheckingNotice(controller, std::move(quit), parent) {
  const KestThemeData::Ptr theme = themeAt(this);
  // Read once. A later check updates the banner and buttons, while the description and steps stay
  // as built here.
  const std::vector<FlutterWrapper> managers = managersOf(controller->toolchain().inventory());
  setTexts(this, QStringLiteral("Add a flutter shim"), shimDescription(managers));

  KestFlex *column = dialogColumn(this);
  const HostPlatform &host = controller->paths().host();
  // The banner is built with its final text and placed at the top. showState() at the end of the
  // constructor hides it, as no check has failed yet.
  _banner = new ErrorBanner({.message = flutterShimStillMissing(host)}, this);
  _bannerGap = gap(12);
  column->flexLayout()->addWidget(_banner);
  column->flexLayout()->addWidget(_bannerGap);
  for (const FlutterWrapper wrapper : managers)
    for (const FlutterShimStep &step : flutterShimSteps(wrapper, host)) {
      column->flexLayout()->addWidget(mutedText(*theme, step.text));
      column->flexLayout()->addWidget(gap(8));
      // A step without a command, such as the Windows one for Puro, is text alone.
      if (step.command) {
        column->flexLayout()->addWidget(new CommandBlock(*step.command, this));
        column->flexLayout()->addWidget(gap(12));
      }
    }
  column->flexLayout()->addWidget(mutedText(
      *theme, QStringLiteral("Then check again. Or continue without a shim, and Tarnwick installs its own copy of "
                             "Flutter.")));
  setChild(new DialogBody(column, this));

  // Made in the order they stand, which is the focus order.
  makeQuitButton();
  _continueButton = textButton(QStringLiteral("Continue"), KestButtonVariant::outline, this);
  // Pops true, the answer that showFlutterShimNotice() hands to its caller as "continue without a
  // shim".
  _continueButton->setOnPressed([this] { KestNavigator::of(this)->pop(true); });
  makeCheckButton(QStringLiteral("FlutterShimNotice"));
  setActions({_quitButton, _continueButton, _checkButton});
  // Has to come last: this class's showState() uses _continueButton as well as the banner and the
  // check button.
  showState();
}

void FlutterShimNotice::showState() {
  RecheckingNotice::showState();
  // Continue is disabled during a check, so a click cannot pop the dialog while checkAgain() may
  // be about to pop it too.
  _continueButton->setEnabledProp(!_checking);
}

bool FlutterShimNotice::stillNeeded(ToolchainController &controller) const { return controller.needsFlutterNotice(); }

void FlutterShimNotice::closeMet() { KestNavigator::of(this)->pop(false); }

QCoro::Task<bool> showFlutterShimNotice(QWidget *context, ToolchainController *controller, QuitAction quit) {
  // The builder captures the controller and the quit action by value, so it does not depend on
  // this call's locals.
  OneShot<std::optional<bool>> answer = showBlockingDialog(
      context, [controller, quit](QWidget *host) { return new FlutterShimNotice(controller, quit, host); });
  const std::optional<bool> value = co_await answer;
  // A dialog that closes without a value counts as false, the same answer as when the shim is
  // found, so true always means that Continue was pressed.
  co_return value.value_or(false);
}

// ---- the manual update dialog

std::vector<FlutterShimStep> flutterShimSteps(FlutterWrapper wrapper, const HostPlatform &host) {
  // FVM needs a small script to be written first, while for Puro it is enough to put its own bin
  // folder on the PATH. The commands use $env:USERPROFILE, which PowerShell expands, but the texts
  // use %USERPROFILE%, the form that the Environment Variables window understands.
  if (host.isWindows()) {
    if (wrapper == FlutterWrapper::fvm)
      return {
          {QStringLiteral("FVM: create a flutter.bat that runs fvm flutter."),
           QStringLiteral("New-Item -ItemType Directory -Force \"$env:USERPROFILE\\.fvm_shim\" | Out-Null\n"
                          "Set-Content \"$env:USERPROFILE\\.fvm_shim\\flutter.bat\" \"@fvm flutter %*\"")},
          {QStringLiteral("Add %USERPROFILE%\\.fvm_shim to the top of your user Path in Environment Variables. Then "
                          "give FVM a global version, or the shim calls itself outside projects pinned with FVM:"),
           QStringLiteral("fvm install stable\nfvm global stable")},
      };
    // The PATH change is made in a window, so there is no command to copy.
    return {{QStringLiteral("Puro: add %USERPROFILE%\\.puro\\bin to the top of your user Path in Environment "
                            "Variables. Its flutter is there, and runs the environment you choose with puro use "
                            "--global <env>."),
             std::nullopt}};
  }
  // A POSIX shell: a script instead of a batch file, the profile instead of
  // the user Path.
  if (wrapper == FlutterWrapper::fvm)
    return {
        {QStringLiteral("FVM: create a flutter script in ~/.fvm_shim that runs fvm flutter, and make it executable."),
         QStringLiteral("mkdir -p ~/.fvm_shim\n"
                        "printf '#!/bin/sh\\nexec fvm flutter \"$@\"\\n' > ~/.fvm_shim/flutter\n"
                        "chmod +x ~/.fvm_shim/flutter")},
        {QStringLiteral("Put ~/.fvm_shim first on your PATH in your shell profile (~/.profile, or ~/.zshrc for "
                        "zsh), then open a new terminal:"),
         QStringLiteral("echo 'export PATH=\"$HOME/.fvm_shim:$PATH\"' >> ~/.profile")},
        {QStringLiteral("Then give FVM a global version, or the shim calls itself outside projects pinned with FVM:"),
         QStringLiteral("fvm install stable\nfvm global stable")},
    };
  // The single quotes in the command keep $HOME and $PATH unexpanded in the profile, so they are
  // resolved at each login and not frozen at today's values. >> appends and leaves the rest of the
  // profile in place.
  return {{QStringLiteral("Puro: put ~/.puro/bin first on your PATH in your shell profile (~/.profile, or ~/.zshrc "
                          "for zsh). Its flutter is there, and runs the environment you choose with puro use "
                          "--global <env>."),
           QStringLiteral("echo 'export PATH=\"$HOME/.puro/bin:$PATH\"' >> ~/.profile")}};
}

QString flutterShimStillMissing(const HostPlatform &host) {
  if (host.isWindows())
    return QStringLiteral("Still no flutter on your PATH. Open a new PowerShell window and check that where.exe "
                          "flutter finds the shim.");
  return QStringLiteral("Still no flutter on your PATH. Open a new terminal and check that command -v flutter "
                        "finds the shim.");
}

QString manualUpdateHint(const HostPlatform &host) {
  // Off Windows the commands are a POSIX shell's.
  return host.os() == HostOs::windows ? QStringLiteral("Run this in PowerShell, then check again.")
                                      : QStringLiteral("Run this in a terminal, then check again.");
}

ManualUpdateDialog::ManualUpdateDialog(ToolchainController *controller, QuitAction quit, QWidget *parent)
    : RecheckingNotice(controller, std::move(quit), parent) {
  // The banner and its gap go into the column first. showTools() appends the tool list to the same
  // column, which puts it below them, also after a rebuild.
  _column = dialogColumn(this);
  _banner = new ErrorBanner({}, this);
  _bannerGap = gap(12);
  _column->flexLayout()->addWidget(_banner);
  _column->flexLayout()->addWidget(_bannerGap);
  setChild(new DialogBody(_column, this));
  makeQuitButton();
  makeCheckButton(QStringLiteral("ManualUpdateDialog"));
  setActions({_quitButton, _checkButton});
  // Needs the column and banner from above. It runs before showState(), which then hides the
  // banner for the first display.
  showTools();
  showState();
}

void ManualUpdateDialog::showTools() {
  const KestThemeData::Ptr theme = themeAt(this);
  // Expects a live controller: the constructor was just given one, and checkAgain() tests it
  // before calling showStillNeeded().
  const std::vector<ToolStatus> tools = _controller->toolchain().inventory().needsManualUpdate();
  setTexts(this, manualUpdateTitle(tools), manualUpdateHint(_controller->paths().host()));
  const bool packagesOnly = std::all_of(tools.begin(), tools.end(), [](const ToolStatus &s) {
    return s.spec.id == ToolId::systemPackages;
  });
  // The base class holds the banner as a plain QWidget. The cast is valid because this class's
  // constructor made it an ErrorBanner.
  static_cast<ErrorBanner *>(_banner)->setMessage(
      packagesOnly ? QStringLiteral("Still missing. Check that the command finished without errors.")
                   : QStringLiteral("Still out of date. Check that the command finished without errors."));
  std::vector<ToolId> ids;
  for (const ToolStatus &status : tools)
    ids.push_back(status.spec.id);
  // The same tools keep their widgets, so a copied command stays copied.
  if (ids != _toolIds) {
    _toolIds = ids;
    // Deleting null is harmless on the first build. The two vectors are cleared with the old
    // column, since they point at the widgets it showed.
    delete _tools;
    _tools = fullWidthColumn(this);
    _messages.clear();
    _commands.clear();
    for (std::size_t i = 0; i < tools.size(); ++i) {
      // Each tool's text stands apart from the command above it.
      if (i > 0)
        _tools->flexLayout()->addWidget(gap(12));
      // Created empty; the loop at the end fills new and kept widgets alike.
      _messages.push_back(mutedText(*theme, QString()));
      _tools->flexLayout()->addWidget(_messages.back());
      _tools->flexLayout()->addWidget(gap(8));
      _commands.push_back(new CommandBlock(QString(), this));
      _tools->flexLayout()->addWidget(_commands.back());
    }
    _column->flexLayout()->addWidget(_tools);
  }
  // Runs on every call, because a recheck can find the same tool with another version or channel.
  // Index i means the same tool in tools, _messages and _commands, which the id comparison above
  // guarantees.
  for (std::size_t i = 0; i < tools.size(); ++i) {
    _messages[i]->setText(manualUpdateMessage(tools[i]));
    const std::optional<QString> command = manualCommandFor(tools[i]);
    if (command)
      _commands[i]->setCommand(*command);
    // A tool without a command keeps its hidden block, so the indexes stay aligned and the block
    // can return after a later check.
    _commands[i]->setVisible(command.has_value());
  }
}

bool ManualUpdateDialog::stillNeeded(ToolchainController &controller) const {
  // The same list that showTools() displays, so the dialog closes exactly when it would have
  // nothing left to show.
  return !controller.toolchain().inventory().needsManualUpdate().empty();
}

void ManualUpdateDialog::closeMet() { KestNavigator::of(this)->pop(); }

QCoro::Task<> showManualUpdateDialog(QWidget *context, ToolchainController *controller, QuitAction quit) {
  OneShot<std::optional<bool>> answer = showBlockingDialog(
      context, [controller, quit](QWidget *host) { return new ManualUpdateDialog(controller, quit, host); });
  // The answer carries no information here: the caller learns only that the dialog has closed.
  co_await answer;
}

// ---- the legacy install notice

LegacyInstallNotice::LegacyInstallNotice(QWidget *parent) : KestDialog({.variant = KestDialogVariant::alert}, parent) {
  setTexts(this, QStringLiteral("Tarnwick now installs Flutter the standard way"),
           QStringLiteral("Earlier versions of Tarnwick kept their own copies of Flutter and Brevix. From now on, "
                          "Tarnwick installs them the standard way, so your terminal, editors and AI agents all use "
                          "the same tools.\n\nTarnwick will now remove its old copies and set up the tools again."));
  // No body content is passed, as the title and description set above say everything.
  setChild(new DialogBody(nullptr, this));
  _continueButton = textButton(QStringLiteral("Continue"), KestButtonVariant::primary, this);
  // Pressing Continue only closes the notice. Nothing is removed or installed here; that is left
  // to whoever awaits showLegacyInstallNotice().
  _continueButton->setOnPressed([this] { KestNavigator::of(this)->pop(); });
  setActions({_continueButton});
}

QCoro::Task<> showLegacyInstallNotice(QWidget *context) {
  OneShot<std::optional<bool>> answer =
      showBlockingDialog(context, [](QWidget *host) { return new LegacyInstallNotice(host); });
  co_await answer;
}

} // namespace tarnwick

#include "moc_toolchain_notices.cpp"
