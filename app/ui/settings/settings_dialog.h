#pragma once

// The settings dialog: the Tools pane of the toolchain, with the install
// button when something can be installed.

#include "app/toolchain/toolchain_controller.h"
#include "core/async/one_shot.h"
#include "kest/src/components/button.h"
#include "kest/src/components/dialog.h"

#include <QPointer>

#include <optional>

namespace tarnwick {

enum class SettingsTab { tools };

// "Install 2 tools (1.2 GB)", or nothing without installable tools or while
// an install runs.
std::optional<QString> installActionLabel(const ToolchainController &toolchain);

class SettingsDialog : public kest::KestDialog {
  Q_OBJECT
public:
  static constexpr int kPaneWidth = 580;
  static constexpr int kPaneHeight = 460;

  explicit SettingsDialog(ToolchainController *toolchain, QWidget *parent = nullptr);

  SettingsTab tab() const { return _tab; }
  QWidget *pane() const { return _pane; }
  // Null without an install button.
  kest::KestButton *installButton() const { return _install; }
  kest::KestButton *doneButton() const { return _done; }

private:
  void rebuild();

  QPointer<ToolchainController> _toolchain;
  SettingsTab _tab = SettingsTab::tools;
  QWidget *_pane;
  QPointer<kest::KestButton> _install;
  QPointer<kest::KestButton> _done;
  std::optional<QString> _builtInstall;
  std::optional<bool> _builtDoneEnabled;
  std::optional<bool> _builtInstallEnabled;
};

// Closes on "Done" or a click outside (also while an install runs, which
// goes on); the answer carries no value.
OneShot<std::optional<bool>> showSettingsDialog(QWidget *context, ToolchainController *toolchain);

} // namespace tarnwick
