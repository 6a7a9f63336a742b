#pragma once

#include "app/toolchain/toolchain_controller.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/data.h"

#include <QPointer>

#include <qcorotask.h>

#include <map>
#include <vector>

namespace kest {
class KestButton;
class KestCard;
class KestFlex;
class KestText;
} // namespace kest

namespace tarnwick {

class CommandBlock;
class DeterminateProgress;
class ErrorBanner;
class SettingsTable;
struct SettingsTableRow;

// "<tool> is missing. ..." for one tool, "<n> tools are missing. ..." else.
QString missingMessage(const std::vector<ToolStatus> &missing);

// The running install: its status, bar and caption, and Cancel.
class InstallBanner : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  InstallBanner(const InstallProgress &progress, std::function<void()> onCancel, QWidget *parent = nullptr);
  void setProgress(const InstallProgress &progress);

  kest::KestCard *card() const { return _card; }
  kest::KestButton *cancelButton() const { return _cancel; }
  DeterminateProgress *bar() const { return _bar; }

protected:
  void refresh() override;

private:
  kest::KestCard *_card;
  kest::KestButton *_cancel;
  DeterminateProgress *_bar;
  kest::KestSingleChildHost *_barBox; // the bar, ending where "Cancel" ends
};

// The settings dialog's Tools pane: every tool's state, the running
// install, the last failure, what to update by hand and the PATH lines the
// user must add. It probes again when it opens and updates its widgets in
// place on every change of the controller.
class ManageToolsPane : public kest::KestScrollView {
  Q_OBJECT
public:
  explicit ManageToolsPane(ToolchainController *controller, QWidget *parent = nullptr);

  // The row of one tool in the pane's table.
  static SettingsTableRow rowFor(const ToolStatus &status, const ToolchainController &controller,
                                 const kest::KestThemeData &theme, QWidget *parent);

  // How often the pane has updated itself.
  int syncs() const { return _syncs; }
  ErrorBanner *banner() const { return _banner; }
  InstallBanner *installBanner() const { return _installBanner; }
  SettingsTable *table() const { return _table; }
  kest::KestText *longPathsText() const { return _longPaths; }
  // The manual-update banners and command blocks, in the inventory's order.
  std::vector<ErrorBanner *> manualBanners() const;
  std::vector<CommandBlock *> manualCommands() const;
  // The PATH lines block (hidden without lines).
  CommandBlock *pathLinesBlock() const { return _pathLines; }
  QWidget *pathLinesSection() const { return _pathSection; }

protected:
  void refresh() override;

private:
  struct ManualEntry {
    kest::KestFlex *box;
    ErrorBanner *banner;
    QWidget *commandGap;
    CommandBlock *command;
  };
  void sync();
  void syncManual(const std::vector<ToolStatus> &tools);
  QCoro::Task<> open();

  QPointer<ToolchainController> _controller;
  int _syncs = 0;
  kest::KestFlex *_column;
  ErrorBanner *_banner;
  QWidget *_bannerGap;
  QWidget *_installSlot;
  InstallBanner *_installBanner = nullptr;
  SettingsTable *_table;
  QWidget *_longPathsGap;
  kest::KestText *_longPaths;
  kest::KestFlex *_manual;
  std::vector<std::pair<ToolId, ManualEntry>> _manualEntries;
  QWidget *_pathSection;
  kest::KestText *_pathTitle;
  CommandBlock *_pathLines;
  std::vector<kest::KestText *> _mutedTexts;
  kest::KestThemeData::Ptr _rowsTheme;
};

} // namespace tarnwick
